#pragma once

#include <QPointer>

#include "engine/core/reporter.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/ui_queue.h"

namespace corvanta {

// Hands a job's reports to one tab: every call is posted to the UI thread and applied there to
// the tab's TaskPanel, or shown as a box, in the order the job made them.
class GuiReporter final : public Reporter {
public:
    GuiReporter(UiQueuePtr ui, TaskPanel* panel, Dialogs* dialogs)
        : ui_(std::move(ui)), panel_(panel), dialogs_(dialogs) {}

    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;

    // Anything else the job's owner wants done on the UI thread, in the same order.
    void post(std::function<void()> action) { ui_->post_to_ui(std::move(action)); }

private:
    UiQueuePtr ui_;
    QPointer<TaskPanel> panel_;
    Dialogs* dialogs_;  // owned by the window, which closes the queue before it goes
};

}  // namespace corvanta
