// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "engine/image/picture.h"
#include "gui/ui/job_slot.h"
#include "gui/ui/panel_kit.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/workers.h"

namespace corvanta {

class ComparisonCanvas;
class GuiReporter;

// The image tab panel: load a picture, compare it with its enhanced form, save the result.
// Loading, enhancing and encoding run on workers that reach the tab only through post_to_ui;
// the tab owns its fields, its handlers and those workers.
class ImageTab : public QWidget {
    Q_OBJECT
public:
    ImageTab(TabContext context, QWidget* parent = nullptr);
    ~ImageTab() override;

    TaskPanel& task() { return task_; }
    void log_image(const QString& message) { task_.log(message); }
    void update_image_status(const QString& message,
                             std::optional<double> progress = std::nullopt) {
        task_.update_status(message, progress);
    }

    QString image_input_path() const { return image_input_path_edit_->text(); }
    void set_image_input_path(const QString& path) { image_input_path_edit_->setText(path); }
    QString image_output_path() const { return image_output_path_edit_->text(); }
    void set_image_output_path(const QString& path) { image_output_path_edit_->setText(path); }
    QLineEdit* image_input_path_edit() const { return image_input_path_edit_; }
    QLineEdit* image_output_path_edit() const { return image_output_path_edit_; }
    int image_enhancement_level() const;
    void set_image_enhancement_level(int level);
    kit::RadioRow* image_level_row() const { return level_row_; }

    // Handlers, by the buttons that run them.
    void browse_image_input();
    // What choosing a file with "浏览" does after the dialog; dropping a file on the tab and
    // typing its path too. The output follows when it was the name made for the previous
    // input (or empty), and the pictures of another file go: no result is ever saved as the
    // output of an input it was not made from.
    void choose_image_input(const QString& path);
    void browse_image_output();
    void generate_ai_preview();
    void process_ai_image();
    // Stops the preview load or the enhancement under way; the tab keeps its paths, level and
    // pictures, and says "已停止" once the work has really ended.
    void stop_image_work();
    void save_processed_image();
    void reset_all_image();
    // Draws the comparison canvas from the held pictures.
    void _update_preview_display();
    void _show_processed_result();

    const std::optional<Picture>& original_image() const { return original_image_; }
    const std::optional<Picture>& enhanced_image() const { return enhanced_image_; }
    const QImage& current_image_preview() const { return current_image_preview_; }
    const QImage& current_enhanced_preview() const { return current_enhanced_preview_; }
    ComparisonCanvas* image_preview_canvas() const { return image_preview_canvas_; }
    QPushButton* image_preview_button() const { return image_preview_button_; }
    QPushButton* image_process_button() const { return image_process_button_; }
    QPushButton* image_save_button() const { return image_save_button_; }
    QPushButton* image_stop_button() const { return image_stop_button_; }
    QPushButton* image_reset_button() const { return image_reset_button_; }
    QPushButton* image_reset_view_button() const { return image_reset_view_button_; }
    // Tests wait on this; the window never needs to.
    Workers& workers() { return workers_; }
    // The current preview load, enhancement and save: running, stopping, or the last to end.
    const JobSlot& preview_load() const { return preview_; }
    const JobSlot& enhancement() const { return enhancement_; }
    const JobSlot& saving() const { return saving_; }
    // An enhancement or a save is under way: closing the window asks first.
    bool busy() const { return enhancement_.busy() || saving_.busy(); }
    // The window is closing: everything under way is told to stop.
    void stop_all() { workers_.cancel_all(); }

private:
    void create_image_file_section(QWidget* parent);
    void create_image_preview_section(QWidget* parent);
    void create_image_params_section(QWidget* parent);
    void create_image_control_section(QWidget* parent);
    void create_image_progress_section(QWidget* parent);
    void create_image_log_section(QWidget* parent);

    // Worker bodies; everything they change reaches the tab as posted actions, and only while
    // their run is still the tab's current one.
    JobOutcome _generate_preview_thread(const QString& path, GuiReporter& report,
                                        const CancelToken& cancel);
    JobOutcome _process_image_thread(const Picture& image, int level, const CancelToken& cancel,
                                     const QString& source_path, GuiReporter& report);
    JobOutcome _save_image_thread(const Picture& image, const QString& path,
                                  const QString& source_path, GuiReporter& report,
                                  const CancelToken& cancel);
    // The typed input path, when it is not the one the tab took last, is taken as chosen.
    void take_typed_input();
    // Another file is the input now: the pictures shown and held are of no use any more.
    void forget_pictures();
    // A new picture or a reset: the load and the enhancement under way are of no use any more.
    void abandon_picture_work();
    // The end of a preview load or an enhancement, on the UI thread: the stop goes off (its
    // focus to `next`), and a stopped run says so.
    void end_picture_work(const Job& job, QWidget* next);
    // The posted hand-over of a worker's picture; the UI thread owns it from here.
    void _receive_preview(const Picture& picture, const QString& path);
    void _receive_result(const Picture& picture, const QString& source_path);

    TabContext context_;
    TaskPanel task_;
    QLineEdit* image_input_path_edit_ = nullptr;
    QLineEdit* image_output_path_edit_ = nullptr;
    kit::FileRow input_row_;
    kit::FileRow output_row_;
    kit::RadioRow* level_row_ = nullptr;
    ComparisonCanvas* image_preview_canvas_ = nullptr;
    QPushButton* image_preview_button_ = nullptr;
    QPushButton* image_process_button_ = nullptr;
    QPushButton* image_save_button_ = nullptr;
    QPushButton* image_stop_button_ = nullptr;
    QPushButton* image_reset_button_ = nullptr;
    QPushButton* image_reset_view_button_ = nullptr;

    std::optional<Picture> original_image_;
    std::optional<Picture> enhanced_image_;
    // The files these pictures were read from: a saved result keeps its source's colour
    // profile and EXIF data.
    QString original_image_path_;
    QString enhanced_image_source_;
    // The input the tab last took (chosen, dropped or typed), for telling a new one.
    QString taken_input_;
    QImage current_image_preview_;
    QImage current_enhanced_preview_;

    Workers workers_;
    // Declared after the workers so that they go first: the workers are then joined while the
    // rest of the tab is alive.
    JobSlot preview_{workers_, context_.ui};
    JobSlot enhancement_{workers_, context_.ui};
    JobSlot saving_{workers_, context_.ui};
};

}  // namespace corvanta
