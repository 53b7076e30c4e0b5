// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/job_slot.h"

#include "engine/core/job_queue.h"

namespace corvanta {

// Runs a tab's jobs on workers and lets their reports and endings through only while they belong
// to the current job. The work runs on the worker, then its ending is posted to the UI queue,
// where held reports are replayed or dropped before the end callback runs. The closures share the
// slot's state through weak pointers, so whatever arrives after the slot is gone does nothing.
JobSlot::JobSlot(Workers& workers, UiQueuePtr ui) : workers_(workers), ui_(std::move(ui)) {}

JobPtr JobSlot::start(Work work, End on_end) {
    // Clears the previous job's held reports too, so they cannot be replayed at the new job's end.
    abandon();
    auto job = std::make_shared<Job>(++shared_->serial);
    job->begin();
    shared_->current = job;
    std::weak_ptr<Shared> weak = shared_;
    workers_.start(
        [job, weak, ui = ui_, work = std::move(work),
         on_end = std::move(on_end)](const CancelToken&) {
            job->finish(work(*job));
            // Posted after every report of the job, so its held reports are all in by then.
            ui->post_to_ui([job, weak, on_end] {
                const auto shared = weak.lock();
                if (!shared || shared->current != job)
                    return;
                // Moved into a local list first, because a replayed action may call abandon(),
                // which clears the shared one.
                std::vector<Action> held = std::move(shared->held);
                shared->held.clear();
                // A job that got past its point of no return before it noticed the stop is done,
                // and says so with everything it reported meanwhile.
                if (job->state() == JobState::Done) {
                    for (Action& action : held)
                        action();
                }
                if (on_end)
                    on_end(*job);
            });
        },
        [job] { job->request_stop(); });  // what the tab's Workers do when the tab goes
    return job;
}

JobPtr JobSlot::start(const TabContext& context, TaskPanel* panel, ReportedWork work, End on_end,
                      bool hold_status) {
    // Taken before the inner start() raises the serial: with serial at 4, both this id and the new
    // job's are 5. Another start in between would break the match.
    const quint64 id = next_id();
    auto reporter = std::make_shared<GuiReporter>(context.ui, panel, context.dialogs, deliver(id),
                                                  hold_status ? deliver_status(id) : nullptr);
    return start(
        [reporter, work = std::move(work)](const Job& job) {
            return run_guarded([&] { return work(job, *reporter); },
                               [&](const QString& text) {
                                   // Sent through the same reporter, so a failure of an abandoned
                                   // job is dropped like its other reports.
                                   reporter->log(QStringLiteral("❌ 处理失败: %1").arg(text));
                                   reporter->box(Reporter::BoxKind::Error, QStringLiteral("错误"),
                                                 QStringLiteral("处理失败: %1").arg(text));
                               });
        },
        std::move(on_end));
}

bool JobSlot::stop() {
    return shared_->current && shared_->current->request_stop();
}

// The worker's closures hold their own JobPtr, so the job stays valid for its thread after the
// reset here.
void JobSlot::abandon() {
    if (shared_->current)
        shared_->current->request_stop();
    shared_->current.reset();
    shared_->held.clear();
}

bool JobSlot::busy() const {
    return shared_->current && !is_final(shared_->current->state());
}

std::function<void(JobSlot::Action)> JobSlot::deliver(quint64 id) const {
    return [weak = std::weak_ptr<Shared>(shared_), id](Action action) {
        const auto shared = weak.lock();
        // If job 3 starts while reports of job 2 are still queued, they arrive with id 2, find 3
        // current and are dropped.
        if (!shared || !shared->current || shared->current->id() != id)
            return;
        if (shared->current->stop_requested()) {
            shared->held.push_back(std::move(action));
            return;
        }
        action();
    };
}

std::function<void(JobSlot::Action)> JobSlot::deliver_status(quint64 id) const {
    return [weak = std::weak_ptr<Shared>(shared_), id](Action action) {
        const auto shared = weak.lock();
        // A stopping job's statuses are dropped, not held, so they are not replayed even if the
        // job ends Done.
        if (shared && shared->current && shared->current->id() == id &&
            !shared->current->stop_requested())
            action();
    };
}

}  // namespace corvanta
