// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/worker_pool.h"

#include <algorithm>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace corvanta {

// Runs tasks on a Qt thread pool while keeping an atomic tally of the bytes they declare. Both
// ways of starting a task wrap it in counted(), which tracks how many run and gives the bytes back
// at the end. try_start() and hold() reserve from the same tally, the first giving up at once, the
// second waiting for release() to signal.
int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

namespace {

int default_size() {
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("CORVANTA_WORKERS", &ok);
    if (ok && wanted > 0)
        return wanted;
    // At least four, so that the window's three tabs and a preview each get one at once.
    return std::max(4, usable_cores());
}

qint64 default_budget() {
    bool ok = false;
    const qint64 mb = qEnvironmentVariableIntValue("CORVANTA_MEMORY_BUDGET_MB", &ok);
    if (ok && mb > 0)
        return mb << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return qint64{4} << 30;
    return static_cast<qint64>(pages) * page / 2;
}

}  // namespace

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(default_size(), default_budget());
    return pool;
}

WorkerPool::WorkerPool(int size, qint64 memory_budget) : budget_(memory_budget) {
    pool_.setMaxThreadCount(std::max(1, size));
}

WorkerPool::~WorkerPool() {
    // Tasks capture this, and pool_ is declared first, so its own destructor would run after the
    // counters and the mutex they use are gone.
    pool_.waitForDone();
}

std::function<void()> WorkerPool::counted(std::function<void()> task, qint64 bytes) {
    return [this, task = std::move(task), bytes] {
        const int now = ++running_;
        int peak = peak_.load();
        // A failed exchange reloads peak: with now 5 and peak 3, if another thread stores 4 first,
        // the loop retries against 4.
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
        struct End {
            WorkerPool& pool;
            qint64 bytes;
            ~End() {
                --pool.running_;
                pool.release(bytes);
            }
        } end{*this, bytes};
        task();
    };
}

void WorkerPool::start(std::function<void()> task) {
    pool_.start(counted(std::move(task), 0));
}

bool WorkerPool::try_start(std::function<void()> task, qint64 bytes) {
    qint64 used = in_use_.load();
    do {
        if (!fits(used, bytes))
            return false;
    } while (!in_use_.compare_exchange_weak(used, used + bytes));
    if (pool_.tryStart(counted(std::move(task), bytes)))
        return true;
    // The wrapper never ran, so its End cannot return the bytes reserved above.
    release(bytes);
    return false;
}

void WorkerPool::release(qint64 bytes) {
    if (bytes == 0)
        return;
    {
        // Although in_use_ is atomic, the lock keeps this change from falling between hold()'s
        // check and its wait, where the wake-up would be missed.
        const std::lock_guard lock(memory_mutex_);
        in_use_ -= bytes;
    }
    memory_freed_.notify_all();
}

std::unique_ptr<WorkerPool::Hold> WorkerPool::hold(qint64 bytes, const CancelToken& cancel) {
    std::unique_lock lock(memory_mutex_);
    for (;;) {
        qint64 used = in_use_.load();
        if (fits(used, bytes) && in_use_.compare_exchange_strong(used, used + bytes))
            return std::make_unique<Hold>(*this, bytes);
        cancel.throw_if_cancelled();
        // The timeout lets a cancellation be noticed within about 50 ms even when no bytes are
        // released.
        memory_freed_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void WorkerPool::wait_for_done() {
    pool_.waitForDone();
}

}  // namespace corvanta
