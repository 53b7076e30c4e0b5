// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <QThreadPool>

#include "engine/core/cancel.h"

namespace corvanta {

// The cores this process may run on: those of its CPU affinity (taskset, a container's or a
// service's CPU set), not all the machine has. Threads and pairs in flight beyond these only
// add memory, each holding frames and a flow, for no more speed.
int usable_cores();

// The process's one set of worker threads and its one memory budget: the command line's files,
// a video's pairs in flight and the window's tabs all run on it, so whatever each of them asks
// for, the process never holds more workers than size() nor, for the work that declares its
// memory, more than memory_budget() bytes of it at once.
class WorkerPool {
public:
    // The pool everything in the process shares. Its size is the usable cores (at least
    // four); CORVANTA_WORKERS sets another. Its memory budget is half the machine's memory;
    // CORVANTA_MEMORY_BUDGET_MB sets another.
    static WorkerPool& shared();

    WorkerPool(int size, qint64 memory_budget);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return pool_.maxThreadCount(); }
    qint64 memory_budget() const { return budget_; }

    // Runs `task` on a worker, waiting in line while every worker is busy. For whole jobs: a
    // job that waits its turn holds nothing.
    void start(std::function<void()> task);
    // Runs `task` on a worker that is idle now, holding `bytes` of the budget until it ends.
    // False, and nothing run, when no worker is idle or the bytes are not free: the caller
    // then does the work itself, so a job never waits for a helper that may never come.
    bool try_start(std::function<void()> task, qint64 bytes = 0);
    // Holds `bytes` of the budget for a job's own working set until the hold goes, waiting
    // while others hold too much (a job alone always gets its bytes, or one bigger than the
    // budget would never start). Throws Cancelled when the job is stopped while it waits.
    class Hold {
    public:
        Hold(WorkerPool& pool, qint64 bytes) : pool_(pool), bytes_(bytes) {}
        ~Hold() { pool_.release(bytes_); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        WorkerPool& pool_;
        qint64 bytes_;
    };
    [[nodiscard]] std::unique_ptr<Hold> hold(qint64 bytes, const CancelToken& cancel);

    // Waits until no task of this pool is running or waiting.
    void wait_for_done();

    // Tasks running right now, and the most that ever ran at once.
    int running() const { return running_.load(); }
    int peak_running() const { return peak_.load(); }
    qint64 memory_in_use() const { return in_use_.load(); }

private:
    std::function<void()> counted(std::function<void()> task, qint64 bytes);
    void release(qint64 bytes);
    // Whether `bytes` more fit beside `used`. One task alone may always have its bytes, or work
    // bigger than the budget could never get a helper at all.
    bool fits(qint64 used, qint64 bytes) const { return used == 0 || used + bytes <= budget_; }

    QThreadPool pool_;
    const qint64 budget_;
    std::atomic<qint64> in_use_{0};
    std::mutex memory_mutex_;
    std::condition_variable memory_freed_;
    std::atomic<int> running_{0};
    std::atomic<int> peak_{0};
};

}  // namespace corvanta
