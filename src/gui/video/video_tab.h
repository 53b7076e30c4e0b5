#pragma once

#include <QLineEdit>
#include <QWidget>

#include "gui/ui/panel_kit.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/workers.h"

namespace corvanta {

// The video tab panel: owns its fields, its handlers and its workers.
class VideoTab : public QWidget {
    Q_OBJECT
public:
    VideoTab(TabContext context, QWidget* parent = nullptr);
    ~VideoTab() override;

    TaskPanel& task() { return task_; }
    void log_video(const QString& message) { task_.log(message); }
    void update_video_status(const QString& message, std::optional<double> progress = std::nullopt) {
        task_.update_status(message, progress);
    }

    QString input_path() const { return input_path_edit_->text(); }
    void set_input_path(const QString& path) { input_path_edit_->setText(path); }
    QString output_path() const { return output_path_edit_->text(); }
    void set_output_path(const QString& path) { output_path_edit_->setText(path); }
    // A video job is running: the close handler asks before quitting.
    bool is_processing() const { return is_processing_; }
    void set_is_processing(bool processing) { is_processing_ = processing; }
    // Stops the preview player.
    void stop_preview() {}

    QLineEdit* input_path_edit() const { return input_path_edit_; }
    QLineEdit* output_path_edit() const { return output_path_edit_; }

private:
    void create_video_file_section(QWidget* parent);
    void create_video_progress_section(QWidget* parent);
    void create_video_log_section(QWidget* parent);

    TabContext context_;
    TaskPanel task_;
    QLineEdit* input_path_edit_ = nullptr;
    QLineEdit* output_path_edit_ = nullptr;
    bool is_processing_ = false;
    kit::FileRow input_row_;
    kit::FileRow output_row_;
    Workers workers_;  // last member: joined first, while everything they report to is alive
};

}  // namespace corvanta
