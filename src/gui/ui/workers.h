// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/cancel.h"

namespace corvanta {

// The work one tab has started, on the process's shared workers (engine/core/worker_pool.h),
// so the window's tabs and the jobs' own helpers together never hold more threads than the
// pool has. Whoever owns this owns the work: on destruction it cancels every piece still
// running or waiting for a worker and waits for it, so none outlives the objects it reports
// to. Used from the UI thread only.
class Workers {
public:
    Workers() = default;
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `work` on a shared worker with a fresh cancel token, which is also returned.
    // `also_cancel` is run by cancel_all too, for work that listens to a token of its own.
    CancelTokenPtr start(std::function<void(const CancelToken&)> work,
                         std::function<void()> also_cancel = {});
    void cancel_all();
    // Waits for every piece of work (tests use this to let jobs finish).
    void join_all();
    // Work still waiting for a worker is let go of and never runs; the rest is waited for.
    // On the way out, so that a tab never waits for another tab's work to free a worker.
    void abandon_waiting_and_join();
    int running() const;

private:
    struct Finished {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool abandoned = false;  // let go of before a worker took it up: never runs
        bool done = false;
    };
    struct Entry {
        CancelTokenPtr token;
        std::function<void()> also_cancel;
        std::shared_ptr<Finished> finished;
    };
    static bool is_done(const Entry& e);
    std::vector<Entry> entries_;
};

}  // namespace corvanta
