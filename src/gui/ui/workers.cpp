// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/workers.h"

namespace corvanta {

Workers::~Workers() {
    cancel_all();
    // Each queue lets go of what still waits for a worker and waits for what runs as it goes.
    queues_.clear();
}

JobQueue& Workers::make_queue(JobQueue::Policy policy) {
    queues_.push_back(std::make_unique<JobQueue>(WorkerPool::shared(), policy));
    return *queues_.back();
}

void Workers::cancel_all() {
    for (const auto& queue : queues_)
        queue->stop_all(true);
}

void Workers::join_all() {
    for (const auto& queue : queues_)
        queue->wait();
}

int Workers::running() const {
    int runners = 0;
    for (const auto& queue : queues_)
        runners += queue->runners();
    return runners;
}

}  // namespace corvanta
