#pragma once

#include <QLineEdit>
#include <QWidget>

#include "gui/ui/panel_kit.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/workers.h"

namespace corvanta {

// The convert tab panel: owns its fields, its handlers and its workers.
class ConvertTab : public QWidget {
    Q_OBJECT
public:
    ConvertTab(TabContext context, QWidget* parent = nullptr);
    ~ConvertTab() override;

    TaskPanel& task() { return task_; }
    void log_convert(const QString& message) { task_.log(message); }
    void update_convert_status(const QString& message, std::optional<double> progress = std::nullopt) {
        task_.update_status(message, progress);
    }

    QString convert_input_path() const { return convert_input_path_edit_->text(); }
    void set_convert_input_path(const QString& path) { convert_input_path_edit_->setText(path); }
    QString convert_output_path() const { return convert_output_path_edit_->text(); }
    void set_convert_output_path(const QString& path) { convert_output_path_edit_->setText(path); }
    QLineEdit* convert_input_path_edit() const { return convert_input_path_edit_; }
    QLineEdit* convert_output_path_edit() const { return convert_output_path_edit_; }

private:
    void create_convert_file_section(QWidget* parent);
    void create_convert_progress_section(QWidget* parent);
    void create_convert_log_section(QWidget* parent);

    TabContext context_;
    TaskPanel task_;
    QLineEdit* convert_input_path_edit_ = nullptr;
    QLineEdit* convert_output_path_edit_ = nullptr;
    kit::FileRow input_row_;
    kit::FileRow output_row_;
    Workers workers_;  // last member: joined first, while everything they report to is alive
};

}  // namespace corvanta
