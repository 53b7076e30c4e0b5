// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/workers.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/worker_pool.h"

// A tab's work on the process's shared workers.
namespace corvanta {
namespace {

using namespace std::chrono_literals;

// With every shared worker busy elsewhere (another tab's long job), a tab that goes must not
// wait for one to come free: its work still waiting in line is let go of and never runs,
// while its work already running is waited for as ever.
TEST(Workers, ATabThatGoesNeverWaitsForAnotherTabsWork) {
    WorkerPool& pool = WorkerPool::shared();
    std::atomic<bool> release{false};
    std::atomic<int> busy{0};
    for (int i = 0; i < pool.size(); ++i)
        pool.start([&] {
            ++busy;
            while (!release)
                std::this_thread::sleep_for(1ms);
        });
    while (busy < pool.size())
        std::this_thread::sleep_for(1ms);

    // A tab's job on one of its queues, as a slot or the video list starts it.
    const auto start = [](Workers& tab, JobQueue::Work work) {
        JobQueue& queue = tab.make_queue(JobQueue::Policy::ReplaceCurrent);
        queue.add({}, {}, std::move(work));
        queue.start(1, {});
    };
    std::atomic<bool> ran{false};
    {
        Workers tab;
        start(tab, [&](const Job&, Reporter&) {
            ran = true;
            return JobOutcome::done();
        });
        EXPECT_EQ(tab.running(), 1);
    }  // goes here, while the other work still holds every worker: this returning is the test
    release = true;
    pool.wait_for_done();
    EXPECT_FALSE(ran);

    // Running work is waited for.
    std::atomic<bool> finished{false};
    {
        Workers tab;
        start(tab, [&](const Job& job, Reporter&) {
            while (!job.stop_requested())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms);
            finished = true;
            return JobOutcome::stopped();
        });
        while (pool.running() == 0)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace corvanta
