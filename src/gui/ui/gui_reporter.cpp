// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/gui_reporter.h"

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

void GuiReporter::log(const QString& message) {
    post([panel = panel_, message] {
        if (panel)
            panel->log(message);
    });
}

void GuiReporter::status(const QString& message, std::optional<double> progress) {
    post_through(deliver_status_ ? deliver_status_ : deliver_, [panel = panel_, message, progress] {
        if (panel)
            panel->update_status(message, progress);
    });
}

void GuiReporter::box(BoxKind kind, const QString& title, const QString& message) {
    post([dialogs = dialogs_, kind, title, message] {
        if (kind == BoxKind::Error) {
            dialogs->show_error(title, message);
        } else {
            dialogs->show_info(title, message);
        }
    });
}

}  // namespace corvanta
