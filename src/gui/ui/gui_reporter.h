// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPointer>

#include "engine/core/reporter.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/ui_queue.h"

namespace corvanta {

// Hands a job's reports to one tab: every call is posted to the UI thread and applied there to
// the tab's TaskPanel, or shown as a box, in the order the job made them.
//
// A tab that runs its jobs through a JobSlot passes the slot's `deliver`, which decides on the
// UI thread, at the moment each report would be applied, whether it lands: a report of a job
// the tab has moved on from is dropped, one of a job that is stopping is held until the job
// says how it ended. Deciding on the worker thread instead would leave a window in which a late
// line lands after "⚠️ …已停止", or the end of an old job resets the controls of a newer one.
class GuiReporter final : public Reporter {
public:
    // Runs on the UI thread with each posted action: applies it, holds it or drops it.
    using Deliver = std::function<void(std::function<void()> action)>;

    // `deliver_status`, when given, decides for statuses instead.
    GuiReporter(UiQueuePtr ui, TaskPanel* panel, Dialogs* dialogs, Deliver deliver = {},
                Deliver deliver_status = {})
        : ui_(std::move(ui)),
          panel_(panel),
          dialogs_(dialogs),
          deliver_(std::move(deliver)),
          deliver_status_(std::move(deliver_status)) {}

    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;

    // Anything else the job's owner wants done on the UI thread, in the same order and under
    // the same condition.
    void post(std::function<void()> action);
    bool posts() const override { return true; }
    // Run on the job's worker with each progress it reports, before the status is posted. Set
    // before the job starts.
    void set_on_progress(std::function<void(double percent)> hook) {
        on_progress_ = std::move(hook);
    }

private:
    void post_through(const Deliver& deliver, std::function<void()> action);

    UiQueuePtr ui_;
    QPointer<TaskPanel> panel_;
    Dialogs* dialogs_;  // owned by the window, which closes the queue before it goes
    Deliver deliver_;
    Deliver deliver_status_;
    std::function<void(double)> on_progress_;
};

}  // namespace corvanta
