#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/cancel.h"

namespace corvanta {

// The background threads one tab has started. Whoever owns this owns the threads: on
// destruction it cancels every one still running and waits for it, so no worker outlives the
// objects it reports to. Used from the UI thread only.
class Workers {
public:
    Workers() = default;
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `work` on a new thread with a fresh cancel token, which is also returned.
    // `also_cancel` is run by cancel_all too, for work that listens to a token of its own.
    CancelTokenPtr start(std::function<void(const CancelToken&)> work,
                         std::function<void()> also_cancel = {});
    void cancel_all();
    // Waits for every thread (tests use this to let jobs finish).
    void join_all();
    int running() const;

private:
    struct Entry {
        std::thread thread;
        CancelTokenPtr token;
        std::function<void()> also_cancel;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reap_finished();
    std::vector<Entry> entries_;
};

}  // namespace corvanta
