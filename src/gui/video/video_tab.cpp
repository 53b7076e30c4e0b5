#include "gui/video/video_tab.h"

#include <QGroupBox>

namespace corvanta {

VideoTab::VideoTab(TabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    kit::make_panel_layout(this);
    create_video_file_section(this);
    create_video_progress_section(this);
    create_video_log_section(this);
}

VideoTab::~VideoTab() = default;

void VideoTab::create_video_file_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📁 视频文件设置"));
    input_row_ = kit::add_file_row(section, QStringLiteral("输入视频:"));
    output_row_ = kit::add_file_row(section, QStringLiteral("输出视频:"));
    input_path_edit_ = input_row_.entry;
    output_path_edit_ = output_row_.entry;
}

void VideoTab::create_video_progress_section(QWidget* parent) {
    task_.create_progress_section(parent, QStringLiteral("📊 视频处理进度"));
}

void VideoTab::create_video_log_section(QWidget* parent) {
    task_.create_log_section(parent, QStringLiteral("📋 视频处理日志"));
}

}  // namespace corvanta
