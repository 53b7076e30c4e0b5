#include "gui/convert/convert_tab.h"

#include <QGroupBox>

namespace corvanta {

ConvertTab::ConvertTab(TabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    kit::make_panel_layout(this);
    create_convert_file_section(this);
    create_convert_progress_section(this);
    create_convert_log_section(this);
}

ConvertTab::~ConvertTab() = default;

void ConvertTab::create_convert_file_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📁 文件选择"));
    input_row_ = kit::add_file_row(section, QStringLiteral("输入文件:"));
    output_row_ = kit::add_file_row(section, QStringLiteral("输出文件:"));
    convert_input_path_edit_ = input_row_.entry;
    convert_output_path_edit_ = output_row_.entry;
}

void ConvertTab::create_convert_progress_section(QWidget* parent) {
    task_.create_progress_section(parent, QStringLiteral("📊 转换进度"));
}

void ConvertTab::create_convert_log_section(QWidget* parent) {
    task_.create_log_section(parent, QStringLiteral("📋 转换日志"));
}

}  // namespace corvanta
