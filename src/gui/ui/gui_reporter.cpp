// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/gui_reporter.h"

#include <future>
#include <memory>

#include "engine/platform/paths.h"

namespace corvanta {

void GuiReporter::post_through(const Deliver& deliver, std::function<void()> action) {
    if (!deliver) {
        ui_->post_to_ui(std::move(action));
        return;
    }
    ui_->post_to_ui([deliver, action = std::move(action)]() mutable { deliver(std::move(action)); });
}

void GuiReporter::post(std::function<void()> action) {
    post_through(deliver_, std::move(action));
}

// A file name's bytes that are no UTF-8 are shown as \xHH, never as blanks or question marks.
void GuiReporter::log(const QString& given) {
    post([panel = panel_, message = shown_path(given)] {
        if (panel)
            panel->log(message);
    });
}

void GuiReporter::status(const QString& given, std::optional<double> progress) {
    if (progress && on_progress_)
        on_progress_(*progress);
    post_through(deliver_status_ ? deliver_status_ : deliver_,
                 [panel = panel_, message = shown_path(given), progress] {
                     if (panel)
                         panel->update_status(message, progress);
                 });
}

void GuiReporter::box(BoxKind kind, const QString& title, const QString& given) {
    post([dialogs = dialogs_, kind, title, message = shown_path(given)] {
        if (kind == BoxKind::Error) {
            dialogs->show_error(title, message);
        } else {
            dialogs->show_info(title, message);
        }
    });
}

bool GuiReporter::ask(const QString& question) {
    // Straight onto the queue, never held with the job's other reports: the job waits for this
    // one. A closed window drops the action, and with it the promise: the answer is then no.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    ui_->post_to_ui([dialogs = dialogs_, answer, message = shown_path(question)] {
        answer->set_value(
            dialogs->ask_ok_cancel(QStringLiteral("提示"), message, Dialogs::Default::Cancel));
    });
    try {
        return answered.get();
    } catch (const std::future_error&) {
        return false;
    }
}

}  // namespace corvanta
