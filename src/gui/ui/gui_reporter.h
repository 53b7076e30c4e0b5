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
// A tab whose jobs can be stopped passes `wanted`, asked on the UI thread at the moment each
// report would be applied. Once the user has stopped that job the answer is no, so a line the
// job made just before it noticed the stop cannot land after "⚠️ …已停止", a stopped job
// never shows a box, and its end cannot reset the controls of a newer job. Deciding on the worker
// thread instead would leave exactly that window open.
class GuiReporter final : public Reporter {
public:
    using Wanted = std::function<bool()>;

    GuiReporter(UiQueuePtr ui, TaskPanel* panel, Dialogs* dialogs, Wanted wanted = {})
        : ui_(std::move(ui)), panel_(panel), dialogs_(dialogs), wanted_(std::move(wanted)) {}

    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;

    // Anything else the job's owner wants done on the UI thread, in the same order and under
    // the same condition.
    void post(std::function<void()> action);

private:
    UiQueuePtr ui_;
    QPointer<TaskPanel> panel_;
    Dialogs* dialogs_;  // owned by the window, which closes the queue before it goes
    Wanted wanted_;
};

}  // namespace corvanta
