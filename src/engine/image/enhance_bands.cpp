// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/enhance_bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "engine/core/worker_pool.h"

namespace corvanta::enhance {

namespace {

struct Run {
    explicit Run(int bands) : count(bands) {}

    const int count;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    int ended = 0;
    int helpers = 0;
    std::exception_ptr failure;

    // The next band nobody has taken, or -1 when none is left or the run stops.
    int take() {
        if (stop.load())
            return -1;
        const int i = next.fetch_add(1);
        return i < count ? i : -1;
    }
    void finish_band() {
        {
            const std::lock_guard lock(mutex);
            ++ended;
        }
        changed.notify_all();
    }
    void fail(std::exception_ptr e) {
        {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::move(e);
        }
        stop = true;
        changed.notify_all();
    }
    // Takes and runs bands until none is left; a failure stops every thread of the run.
    void work(const std::function<void(int)>& band) {
        for (int i = take(); i >= 0; i = take()) {
            try {
                band(i);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            finish_band();
        }
    }
};

}  // namespace

void run_bands(int count, const std::function<void(int)>& band, const BandsEnded& ended) {
    if (count <= 0)
        return;
    auto run = std::make_shared<Run>(count);
    // However this call ends, it returns only once no helper can touch `band` any more.
    struct Join {
        Run& run;
        ~Join() { wait(); }
        void wait() {
            run.stop = true;
            std::unique_lock lock(run.mutex);
            run.changed.wait(lock, [this] { return run.helpers == 0; });
        }
    } join{*run};

    WorkerPool& pool = WorkerPool::shared();
    const int wanted = std::min({count, usable_cores(), pool.size()}) - 1;
    for (int k = 0; k < wanted; ++k) {
        {
            const std::lock_guard lock(run->mutex);
            ++run->helpers;
        }
        const bool started = pool.try_start([run, &band] {
            run->work(band);
            {
                const std::lock_guard lock(run->mutex);
                --run->helpers;
            }
            run->changed.notify_all();
        });
        if (!started) {
            const std::lock_guard lock(run->mutex);
            --run->helpers;
            break;
        }
    }

    // The calling thread works too, and tells of the bands ended, its own and the helpers',
    // between its bands and while it waits for the last ones.
    int told = 0;
    const auto tell = [&](int now) {
        for (; told < now; ++told) {
            if (ended)
                ended(static_cast<double>(told + 1) / count);
        }
    };
    const auto ended_now = [&] {
        const std::lock_guard lock(run->mutex);
        return run->ended;
    };
    for (int i = run->take(); i >= 0; i = run->take()) {
        try {
            band(i);
        } catch (...) {
            run->fail(std::current_exception());
            break;
        }
        run->finish_band();
        try {
            tell(ended_now());
        } catch (...) {
            run->fail(std::current_exception());
            break;
        }
    }
    for (;;) {
        int now = 0;
        {
            std::unique_lock lock(run->mutex);
            run->changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
                return run->failure || run->ended > told || run->helpers == 0;
            });
            if (run->failure)
                break;
            now = run->ended;
            if (now == told && run->helpers == 0)
                break;
        }
        try {
            tell(now);
        } catch (...) {
            run->fail(std::current_exception());
            break;
        }
    }
    if (run->failure) {
        // Thrown on only once no band is under way any more.
        join.wait();
        std::rethrow_exception(run->failure);
    }
}

}  // namespace corvanta::enhance
