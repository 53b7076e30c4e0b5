/*
 * Turns a job's log lines, status updates and message boxes into actions that own copies of their
 * arguments, and queues them through post_if_wanted, which asks wanted just before each one runs.
 */
#include "gui/video/video_job_reporter.h"

namespace corvanta {

void VideoJobReporter::post_if_wanted(std::function<void()> action) {
    ui_->post_to_ui([wanted = wanted_, action = std::move(action)] {
        if (wanted())
            action();
    });
}

void VideoJobReporter::log(const QString& message) {
    post_if_wanted([panel = panel_, message] {
        // The QPointer turns null when the panel is destroyed, so a late line is dropped.
        if (panel)
            panel->log(message);
    });
}

void VideoJobReporter::status(const QString& message, std::optional<double> progress) {
    post_if_wanted([panel = panel_, message, progress] {
        if (panel)
            panel->update_status(message, progress);
    });
}

void VideoJobReporter::box(BoxKind kind, const QString& title, const QString& message) {
    post_if_wanted([dialogs = dialogs_, kind, title, message] {
        if (kind == BoxKind::Error) {
            dialogs->show_error(title, message);
        } else {
            dialogs->show_info(title, message);
        }
    });
}

}  // namespace corvanta
