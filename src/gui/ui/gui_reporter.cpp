// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/gui_reporter.h"

#include "engine/platform/paths.h"

namespace corvanta {

// Wraps the action so that `deliver` itself runs on the UI thread; with an empty `deliver` the
// action is posted as it is.
void GuiReporter::post_through(const Deliver& deliver, std::function<void()> action) {
    if (!deliver) {
        ui_->post_to_ui(std::move(action));
        return;
    }
    // `deliver` is captured by copy because the closure runs after this call has returned;
    // `mutable` lets the captured action be moved on instead of copied.
    ui_->post_to_ui([deliver, action = std::move(action)]() mutable { deliver(std::move(action)); });
}

void GuiReporter::post(std::function<void()> action) {
    post_through(deliver_, std::move(action));
}

// A file name's bytes that are no UTF-8 are shown as \xHH, never as blanks or question marks.
void GuiReporter::log(const QString& given) {
    // The QPointer is tested when the action runs, since the panel may be destroyed while the
    // report waits in the queue.
    post([panel = panel_, message = shown_path(given)] {
        if (panel)
            panel->log(message);
    });
}

void GuiReporter::status(const QString& given, std::optional<double> progress) {
    // Called at once on the calling thread, so the hook hears progress even if the status is later
    // held or dropped. A progress of 0.0 counts; only an absent one is passed over.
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

}  // namespace corvanta
