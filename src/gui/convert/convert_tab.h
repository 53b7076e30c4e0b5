// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "engine/convert/convert_job.h"
#include "gui/ui/gui_reporter.h"
#include "gui/ui/job_slot.h"
#include "gui/ui/panel_kit.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/workers.h"

namespace corvanta {

// The convert tab panel: owns its fields, its handlers and its workers.
class ConvertTab : public QWidget {
    Q_OBJECT
public:
    explicit ConvertTab(TabContext context, QWidget* parent = nullptr);
    ~ConvertTab() override;

    TaskPanel& task() { return task_; }
    void log_convert(const QString& message) { task_.log(message); }
    void update_convert_status(const QString& message,
                               std::optional<double> progress = std::nullopt) {
        task_.update_status(message, progress);
    }

    QString convert_input_path() const { return convert_input_path_edit_->text(); }
    void set_convert_input_path(const QString& path) { convert_input_path_edit_->setText(path); }
    QString convert_output_path() const { return convert_output_path_edit_->text(); }
    void set_convert_output_path(const QString& path) { convert_output_path_edit_->setText(path); }
    QLineEdit* convert_input_path_edit() const { return convert_input_path_edit_; }
    QLineEdit* convert_output_path_edit() const { return convert_output_path_edit_; }

    // The three radio rows' bound values.
    QString convert_output_format() const { return output_format_row_->value().toString(); }
    QString convert_image_format() const { return image_format_row_->value().toString(); }
    QString convert_quality() const { return quality_row_->value().toString(); }
    kit::RadioRow* convert_output_format_row() const { return output_format_row_; }
    kit::RadioRow* convert_image_format_row() const { return image_format_row_; }
    kit::RadioRow* convert_quality_row() const { return quality_row_; }

    QPushButton* convert_start_button = nullptr;
    QPushButton* convert_stop_button = nullptr;
    QPushButton* convert_reset_button = nullptr;

    void browse_convert_input();
    // What choosing a file with "浏览" does after the dialog; dropping a file on the tab too.
    void choose_convert_input(const QString& path);
    void browse_convert_output();
    void start_format_conversion();
    void stop_format_conversion();
    void reset_all_convert();

    // How long ffmpeg may go without reporting progress; tests shorten it.
    void set_ffmpeg_stall_timeout(std::chrono::milliseconds timeout) { stall_timeout_ = timeout; }
    // Conversions still running, stopped ones that are winding down included (tests).
    int running_workers() const { return workers_.running(); }
    void join_workers() { workers_.join_all(); }
    // The current conversion: running, stopping, or the last to have ended (none before any).
    const JobSlot& conversion() const { return conversion_; }
    // A conversion runs or is winding down: closing the window asks first.
    bool busy() const { return conversion_.busy(); }
    // The window is closing: every conversion is told to stop.
    void stop_all() { workers_.cancel_all(); }

private:
    void create_convert_file_section(QWidget* parent);
    void create_convert_params_section(QWidget* parent);
    void create_convert_control_section(QWidget* parent);
    void create_convert_progress_section(QWidget* parent);
    void create_convert_log_section(QWidget* parent);
    // A format chosen in one of the format rows becomes the output path's extension.
    void match_output_extension(const QString& format);

    // The worker's body.
    static JobOutcome _convert_file_thread(const ConvertJobSettings& settings,
                                           GuiReporter& reporter, const CancelToken& cancel);
    // The conversion's real end, on the UI thread: the tab becomes idle and says how it ended.
    void end_conversion(const Job& job, const QString& output);

    TabContext context_;
    TaskPanel task_;
    QLineEdit* convert_input_path_edit_ = nullptr;
    QLineEdit* convert_output_path_edit_ = nullptr;
    kit::FileRow input_row_;
    kit::FileRow output_row_;
    // The input last chosen (with 浏览, a drop, or typed and confirmed).
    QString chosen_input_;
    kit::RadioRow* output_format_row_ = nullptr;
    kit::RadioRow* image_format_row_ = nullptr;
    kit::RadioRow* quality_row_ = nullptr;
    std::chrono::milliseconds stall_timeout_ = VideoConvertOptions{}.stall_timeout;

    Workers workers_;
    // The conversion whose reports the tab shows. Declared after the workers so that it goes
    // first: the workers it started are then joined while the rest of the tab is alive.
    JobSlot conversion_{workers_, context_.ui};
};

}  // namespace corvanta
