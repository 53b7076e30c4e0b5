// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/job.h"
#include "engine/core/job_queue.h"
#include "gui/ui/gui_reporter.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/ui_queue.h"
#include "gui/ui/workers.h"

namespace corvanta {

// The window's side of the one rule for late reports (report_landing): run on the UI thread as
// each posted report of a job would be applied, it applies it, holds it or drops it, asking
// `followed` for the job as its owner follows it now. Held reports wait for the job's end:
// they land just before it if the job ended Done, and go otherwise. Used from the UI thread.
class ReportFilter {
public:
    using Action = std::function<void()>;
    using Followed = std::function<JobPtr(quint64 id)>;

    explicit ReportFilter(Followed followed);

    GuiReporter::Deliver deliver(quint64 id, ReportKind kind) const;
    // At the job's end, after everything it posted: its held reports land or go.
    void release(const Job& job) const;
    // Lets go of what a job let go of still holds.
    void forget(quint64 id) const;

private:
    struct Shared {
        Followed followed;
        std::map<quint64, std::vector<Action>> held;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// One kind of job a tab runs (the video job, a conversion, an enhancement, an analysis): a
// queue of the tab's with the "replace the current job" policy, so at most one of them is the
// tab's current job. Every run gets an id; whatever it posts is applied only while it is still
// the current one, so a late result, status or box of a run the tab has moved on from never
// lands. A stop leaves the run current in the Stopping state until the run says how it really
// ended. Used from the UI thread only; the queue and its threads belong to the tab's Workers.
class JobSlot {
public:
    using End = std::function<void(const Job&)>;

    JobSlot(Workers& workers, UiQueuePtr ui);
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;

    // A tab's whole start, in one place: a reporter that takes the job's reports to `panel`
    // through this slot (its statuses too, when `hold_status`: a stopping job's progress then
    // leaves the tab's "stopping" alone), the work on a worker, and `on_end` on the UI thread
    // once the job has ended, provided it is still the current one then. A failure the work
    // lets escape still reaches the log and a box, as "❌ 处理失败: …". The previous job is let
    // go of first.
    using ReportedWork = std::function<JobOutcome(const Job&, GuiReporter&)>;
    JobPtr start(const TabContext& context, TaskPanel* panel, ReportedWork work, End on_end,
                 bool hold_status = false);
    // Asks the current job to stop; it stays current, Stopping, until its end arrives. False
    // when no job was running.
    bool stop();
    // Stops the current job and lets go of it at once: from here on nothing it posts lands, its
    // end included, and its memory goes as soon as its worker notices.
    void abandon();

    // The id the next start() gives its job, for a reporter made before it starts.
    quint64 next_id() const { return queue_.next_id(); }
    // Running or Stopping.
    bool busy() const;
    // The current job, if any: the one running, stopping, or the last one to have ended.
    const JobPtr& current() const { return current_; }
    bool is_current(quint64 id) const { return current_ && current_->id() == id; }

    // For GuiReporter: the late-report filter for the reports of job `id`, and for its
    // statuses, which are dropped (not held) while it is stopping.
    GuiReporter::Deliver deliver(quint64 id) const;
    GuiReporter::Deliver deliver_status(quint64 id) const;

    // How the slot learns of its jobs' ends, for whoever follows them too (the video list's
    // row of a one-file job): run on the UI thread with the job's id at each change.
    void set_on_change(std::function<void(quint64 id)> on_change) {
        shared_->on_change = std::move(on_change);
    }

private:
    // A job's end on the UI thread: its held reports land or go, and `on_end` runs, provided
    // it is still the current job.
    void land_end(const Job& job);

    // What the posted events reach on the UI thread; they find it gone once the slot is.
    struct Shared {
        std::map<quint64, End> ends;
        std::function<void(quint64 id)> on_change;
    };

    JobQueue& queue_;
    UiQueuePtr ui_;
    ReportFilter filter_;
    JobPtr current_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    JobQueue::Events events_;
};

}  // namespace corvanta
