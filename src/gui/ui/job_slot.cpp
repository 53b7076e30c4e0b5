// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/job_slot.h"

#include <atomic>
#include <cmath>

namespace corvanta {

ReportFilter::ReportFilter(Followed followed) {
    shared_->followed = std::move(followed);
}

GuiReporter::Deliver ReportFilter::deliver(quint64 id, ReportKind kind) const {
    return [weak = std::weak_ptr<Shared>(shared_), id, kind](Action action) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        const JobPtr job = shared->followed(id);
        switch (report_landing(job.get(), kind, true)) {
            case Landing::Apply:
                action();
                break;
            case Landing::Hold:
                shared->held[id].push_back(std::move(action));
                break;
            case Landing::Drop:
                break;
        }
    };
}

void ReportFilter::release(const Job& job) const {
    const auto it = shared_->held.find(job.id());
    if (it == shared_->held.end())
        return;
    std::vector<Action> held = std::move(it->second);
    shared_->held.erase(it);
    // A job that got past its point of no return before it noticed the stop is done, and says
    // so with everything it reported meanwhile.
    if (job.state() == JobState::Done) {
        for (Action& action : held)
            action();
    }
}

void ReportFilter::forget(quint64 id) const {
    shared_->held.erase(id);
}

JobSlot::JobSlot(Workers& workers, UiQueuePtr ui)
    : queue_(workers.make_queue(JobQueue::Policy::ReplaceCurrent)),
      ui_(std::move(ui)),
      filter_([&queue = queue_](quint64 id) { return queue.job(id); }) {
    const std::weak_ptr<Shared> weak = shared_;
    events_.started = [weak, ui = ui_](const JobQueue::Entry& e) {
        ui->post_to_ui([weak, id = e.job->id()] {
            const auto shared = weak.lock();
            if (shared && shared->on_change)
                shared->on_change(id);
        });
    };
    // Posted after everything the job posted, so its held reports are all in by then.
    events_.ended = [this, weak, ui = ui_](const JobQueue::Entry& e) {
        ui->post_to_ui([this, weak, job = e.job] {
            // Alive means the slot is too: both go on the UI thread, where this runs.
            if (weak.lock())
                land_end(*job);
        });
    };
}

void JobSlot::land_end(const Job& job) {
    const auto it = shared_->ends.find(job.id());
    End on_end;
    if (it != shared_->ends.end()) {
        on_end = std::move(it->second);
        shared_->ends.erase(it);
    }
    if (!is_current(job.id()))
        return;
    filter_.release(job);
    if (shared_->on_change)
        shared_->on_change(job.id());
    if (on_end)
        on_end(job);
}

JobPtr JobSlot::start(const TabContext& context, TaskPanel* panel, ReportedWork work, End on_end,
                      bool hold_status) {
    abandon();
    const quint64 id = next_id();
    auto reporter = std::make_shared<GuiReporter>(context.ui, panel, context.dialogs, deliver(id),
                                                  hold_status ? deliver_status(id) : nullptr);
    shared_->ends[id] = std::move(on_end);
    const quint64 added =
        queue_.add({}, {}, [reporter, work = std::move(work)](const Job& job, Reporter&) {
            return run_guarded([&] { return work(job, *reporter); },
                               [&](const QString& text) {
                                   reporter->log(QStringLiteral("❌ 处理失败: %1").arg(text));
                                   reporter->box(Reporter::BoxKind::Error, QStringLiteral("错误"),
                                                 QStringLiteral("处理失败: %1").arg(text));
                               });
        });
    current_ = queue_.job(added);
    // The job's progress is kept on it, for whoever shows it elsewhere (the video list's row),
    // and they hear of it on the UI thread when it has moved by a tenth of a percent at least.
    const bool told = static_cast<bool>(shared_->on_change);
    reporter->set_on_progress([job = std::weak_ptr<Job>(current_),
                               weak = std::weak_ptr<Shared>(shared_), ui = ui_, id, told,
                               last = std::make_shared<std::atomic<long>>(-1)](double percent) {
        if (const JobPtr j = job.lock())
            j->set_progress(percent);
        if (!told || last->exchange(std::lround(percent * 10.0)) == std::lround(percent * 10.0))
            return;
        ui->post_to_ui([weak, id] {
            const auto shared = weak.lock();
            if (shared && shared->on_change)
                shared->on_change(id);
        });
    });
    queue_.start(1, events_);
    return current_;
}

bool JobSlot::stop() {
    if (!current_)
        return false;
    if (current_->stop_before_start()) {
        // No worker will take it up now, so none will tell its end: it is told here, after
        // what is already posted, as a worker's would be.
        ui_->post_to_ui([weak = std::weak_ptr<Shared>(shared_), this, job = current_] {
            if (weak.lock())
                land_end(*job);
        });
        return true;
    }
    return current_->request_stop();
}

void JobSlot::abandon() {
    if (!current_)
        return;
    queue_.forget(current_->id());
    filter_.forget(current_->id());
    shared_->ends.erase(current_->id());
    current_.reset();
}

bool JobSlot::busy() const {
    return current_ && !is_final(current_->state());
}

GuiReporter::Deliver JobSlot::deliver(quint64 id) const {
    return filter_.deliver(id, ReportKind::Other);
}

GuiReporter::Deliver JobSlot::deliver_status(quint64 id) const {
    return filter_.deliver(id, ReportKind::Status);
}

}  // namespace corvanta
