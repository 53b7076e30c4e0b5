// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/job.h"
#include "gui/ui/gui_reporter.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/ui_queue.h"
#include "gui/ui/workers.h"

namespace corvanta {

// One kind of job a tab runs (the video job, a conversion, an enhancement, an analysis): at most
// one of them is the tab's current job. Every run gets an id; whatever it posts is applied only
// while it is still the current one, so a late result, status or box of a run the tab has moved
// on from never lands. A stop leaves the run current in the Stopping state until the run says
// how it really ended. Used from the UI thread only; the threads belong to the tab's Workers.
class JobSlot {
public:
    using Work = std::function<JobOutcome(const Job&)>;
    using End = std::function<void(const Job&)>;

    JobSlot(Workers& workers, UiQueuePtr ui);

    // A tab's whole start, in one place: a reporter that takes the job's reports to `panel`
    // through this slot (its statuses too, when `hold_status`: a stopping job's progress then
    // leaves the tab's "stopping" alone), the work on a worker, and `on_end`. A failure the
    // work lets escape still reaches the log and a box, as "❌ 处理失败: …".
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
    quint64 next_id() const { return shared_->serial + 1; }
    // Running or Stopping.
    bool busy() const;
    // The current job, if any: the one running, stopping, or the last one to have ended.
    const JobPtr& current() const { return shared_->current; }
    bool is_current(quint64 id) const { return shared_->current && shared_->current->id() == id; }

    // For GuiReporter, run on the UI thread with each report of job `id`. `deliver` applies it
    // while the job is current and running, holds it while the job is stopping (the held
    // reports land only if the job then ends Done, just before its end), and drops it once the
    // tab has moved on. `deliver_status` applies a status only while the job is current and
    // running, so the tab's "stopping" status stays until the job's end.
    using Action = std::function<void()>;
    std::function<void(Action)> deliver(quint64 id) const;
    std::function<void(Action)> deliver_status(quint64 id) const;

private:
    // Runs `work` on a new worker as the current job, letting go of the previous one first.
    // When the work returns, its outcome becomes the job's final state and `on_end` runs on the
    // UI thread, provided the job is still the current one then. The work must not throw: the
    // public start() hands it over already guarded.
    JobPtr start(Work work, End on_end);

    struct Shared {
        JobPtr current;
        quint64 serial = 0;
        std::vector<Action> held;  // reports of the current job made while it was stopping
    };
    Workers& workers_;
    UiQueuePtr ui_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace corvanta
