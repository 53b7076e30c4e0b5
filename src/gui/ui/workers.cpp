// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/workers.h"

#include <algorithm>

#include "engine/core/worker_pool.h"

namespace corvanta {

Workers::~Workers() {
    // Cancelling comes first so that running work can see its token and stop early; the wait below
    // would otherwise last until the work ended by itself.
    cancel_all();
    abandon_waiting_and_join();
}

CancelTokenPtr Workers::start(std::function<void(const CancelToken&)> work,
                              std::function<void()> also_cancel) {
    std::erase_if(entries_, is_done);
    auto token = make_cancel_token();
    auto finished = std::make_shared<Finished>();
    WorkerPool::shared().start([work = std::move(work), token, finished] {
        {
            // Taking up the work and abandoning it are decided under one mutex, so either this job
            // sees abandoned and returns, or abandon_waiting_and_join sees started and waits.
            const std::lock_guard lock(finished->mutex);
            if (finished->abandoned)
                return;
            finished->started = true;
        }
        // Runs unlocked, so is_done can look at the state meanwhile without blocking the UI thread
        // until the work ends.
        work(*token);
        const std::lock_guard lock(finished->mutex);
        finished->done = true;
        finished->changed.notify_all();
    });
    entries_.push_back({token, std::move(also_cancel), finished});
    return token;
}

void Workers::cancel_all() {
    for (auto& e : entries_) {
        e.token->cancel();
        // Finished entries stay listed until the next start or join removes them, so also_cancel
        // can be called after its work is done.
        if (e.also_cancel)
            e.also_cancel();
    }
}

void Workers::join_all() {
    for (auto& e : entries_) {
        std::unique_lock lock(e.finished->mutex);
        e.finished->changed.wait(lock, [&] { return e.finished->done; });
    }
    entries_.clear();
}

void Workers::abandon_waiting_and_join() {
    for (auto& e : entries_) {
        std::unique_lock lock(e.finished->mutex);
        if (!e.finished->started) {
            e.finished->abandoned = true;
            continue;
        }
        e.finished->changed.wait(lock, [&] { return e.finished->done; });
    }
    entries_.clear();
}

int Workers::running() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [](const Entry& e) { return !is_done(e); }));
}

bool Workers::is_done(const Entry& e) {
    const std::lock_guard lock(e.finished->mutex);
    return e.finished->done || e.finished->abandoned;
}

}  // namespace corvanta
