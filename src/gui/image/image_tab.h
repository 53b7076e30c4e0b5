#pragma once

#include <QLineEdit>
#include <QWidget>

#include "gui/ui/panel_kit.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/workers.h"

namespace corvanta {

// The image tab panel: owns its fields, its handlers and its workers.
class ImageTab : public QWidget {
    Q_OBJECT
public:
    ImageTab(TabContext context, QWidget* parent = nullptr);
    ~ImageTab() override;

    TaskPanel& task() { return task_; }
    void log_image(const QString& message) { task_.log(message); }
    void update_image_status(const QString& message, std::optional<double> progress = std::nullopt) {
        task_.update_status(message, progress);
    }

    QString image_input_path() const { return image_input_path_edit_->text(); }
    void set_image_input_path(const QString& path) { image_input_path_edit_->setText(path); }
    QString image_output_path() const { return image_output_path_edit_->text(); }
    void set_image_output_path(const QString& path) { image_output_path_edit_->setText(path); }
    QLineEdit* image_input_path_edit() const { return image_input_path_edit_; }
    QLineEdit* image_output_path_edit() const { return image_output_path_edit_; }

private:
    void create_image_file_section(QWidget* parent);
    void create_image_progress_section(QWidget* parent);
    void create_image_log_section(QWidget* parent);

    TabContext context_;
    TaskPanel task_;
    QLineEdit* image_input_path_edit_ = nullptr;
    QLineEdit* image_output_path_edit_ = nullptr;
    kit::FileRow input_row_;
    kit::FileRow output_row_;
    Workers workers_;  // last member: joined first, while everything they report to is alive
};

}  // namespace corvanta
