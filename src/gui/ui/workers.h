// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "engine/core/job_queue.h"

namespace corvanta {

// The job queues of one tab (one for each of its slots), all on the process's shared workers,
// so the window's tabs and the jobs' own helpers together never hold more threads than the
// pool has. Whoever owns this owns the work: on destruction every job still running or queued
// is told to stop, what waits for a worker is let go of and never runs, and what runs is
// waited for, so none outlives the objects it reports to and a tab that goes never waits for
// another tab's work. Used from the UI thread only.
class Workers {
public:
    Workers() = default;
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // A new queue of this tab's, alive as long as this is.
    JobQueue& make_queue(JobQueue::Policy policy);
    // Tells every job of the tab to stop, the queued ones too.
    void cancel_all();
    // Waits for every job of the tab (tests use this to let jobs finish).
    void join_all();
    // Jobs of the tab running or waiting for a worker, those winding down included.
    int running() const;

private:
    std::vector<std::unique_ptr<JobQueue>> queues_;
};

}  // namespace corvanta
