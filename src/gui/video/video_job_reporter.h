#pragma once

#include <functional>

#include <QPointer>

#include "engine/core/reporter.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/ui_queue.h"

namespace corvanta {

// Hands one video job's reports to the video tab, like GuiReporter, with one difference: each
// report asks `wanted` on the UI thread at the moment it would be applied. Once the user has
// stopped the job the answer is no, so a line or status the job made just before it noticed
// the cancel cannot land after "⚠️ 处理已停止", and a stopped job never shows a box.
// Deciding on the worker thread instead would leave exactly that window open.
class VideoJobReporter final : public Reporter {
public:
    VideoJobReporter(UiQueuePtr ui, TaskPanel* panel, Dialogs* dialogs,
                     std::function<bool()> wanted)
        : ui_(std::move(ui)), panel_(panel), dialogs_(dialogs), wanted_(std::move(wanted)) {}

    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;

private:
    void post_if_wanted(std::function<void()> action);

    UiQueuePtr ui_;
    QPointer<TaskPanel> panel_;
    Dialogs* dialogs_;  // owned by the window, which closes the queue before it goes
    std::function<bool()> wanted_;
};

}  // namespace corvanta
