#include "gui/image/image_tab.h"

#include <QGroupBox>

namespace corvanta {

ImageTab::ImageTab(TabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    kit::make_panel_layout(this);
    create_image_file_section(this);
    create_image_progress_section(this);
    create_image_log_section(this);
}

ImageTab::~ImageTab() = default;

void ImageTab::create_image_file_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📁 图片文件设置"));
    input_row_ = kit::add_file_row(section, QStringLiteral("输入图片:"));
    output_row_ = kit::add_file_row(section, QStringLiteral("输出图片:"));
    image_input_path_edit_ = input_row_.entry;
    image_output_path_edit_ = output_row_.entry;
}

void ImageTab::create_image_progress_section(QWidget* parent) {
    task_.create_progress_section(parent, QStringLiteral("📊 图片处理进度"));
}

void ImageTab::create_image_log_section(QWidget* parent) {
    task_.create_log_section(parent, QStringLiteral("📋 图片处理日志"));
}

}  // namespace corvanta
