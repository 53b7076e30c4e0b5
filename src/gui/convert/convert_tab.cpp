// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/convert/convert_tab.h"

#include <QGroupBox>
#include <QPointer>

#include "engine/core/failure.h"
#include "engine/platform/paths.h"
#include "gui/ui/existing_outputs.h"
#include "gui/ui/file_drop.h"
#include "gui/ui/palette.h"

namespace corvanta {

// Builds the conversion page from top to bottom and runs one conversion job from it. An input
// arrives by drop, file dialog or typing, and all three go through choose_convert_input, which
// also suggests an output. Starting checks the paths and settles what happens to an existing
// output before the work goes to a worker through conversion_; end_conversion then puts the
// buttons back according to the job's final state. The path entries hold the current choice, so
// the job gets copies of them and later edits don't reach it.
ConvertTab::ConvertTab(TabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    kit::make_panel_layout(this);
    create_convert_file_section(this);
    create_convert_params_section(this);
    create_convert_control_section(this);
    create_convert_progress_section(this);
    create_convert_log_section(this);
    FileDrop::install(this, [this](const QString& path) { choose_convert_input(path); });
}

ConvertTab::~ConvertTab() = default;

void ConvertTab::create_convert_file_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📁 文件选择"));
    input_row_ = kit::add_file_row(section, QStringLiteral("输入文件:"));
    output_row_ = kit::add_file_row(section, QStringLiteral("输出文件:"));
    convert_input_path_edit_ = input_row_.entry;
    convert_output_path_edit_ = output_row_.entry;
    connect(input_row_.browse, &QPushButton::clicked, this, &ConvertTab::browse_convert_input);
    // A typed path, confirmed with Enter or by leaving the entry, is taken as a picked one.
    connect(convert_input_path_edit_, &QLineEdit::editingFinished, this, [this] {
        const QString typed = convert_input_path().trimmed();
        // editingFinished comes on Enter and again when the entry loses focus. Comparing with
        // chosen_input_ makes the second signal do nothing, and so does tabbing through a path
        // that was picked or dropped.
        if (!typed.isEmpty() && typed != chosen_input_)
            choose_convert_input(typed);
    });
    connect(output_row_.browse, &QPushButton::clicked, this, &ConvertTab::browse_convert_output);
}

void ConvertTab::create_convert_params_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("⚙️ 转换参数"));
    output_format_row_ = kit::add_radio_row(section, QStringLiteral("视频格式:"),
                                            {{QStringLiteral("MP4"), QStringLiteral("mp4")},
                                             {QStringLiteral("AVI"), QStringLiteral("avi")},
                                             {QStringLiteral("MKV"), QStringLiteral("mkv")},
                                             {QStringLiteral("MOV"), QStringLiteral("mov")},
                                             {QStringLiteral("WMV"), QStringLiteral("wmv")}},
                                            15);
    image_format_row_ = kit::add_radio_row(section, QStringLiteral("图片格式:"),
                                           {{QStringLiteral("PNG"), QStringLiteral("png")},
                                            {QStringLiteral("JPG"), QStringLiteral("jpg")},
                                            {QStringLiteral("JPEG"), QStringLiteral("jpeg")},
                                            {QStringLiteral("BMP"), QStringLiteral("bmp")},
                                            {QStringLiteral("TIFF"), QStringLiteral("tiff")},
                                            {QStringLiteral("WEBP"), QStringLiteral("webp")}},
                                           15);
    quality_row_ = kit::add_radio_row(section, QStringLiteral("质量等级:"),
                                      {{QStringLiteral("低"), QStringLiteral("low")},
                                       {QStringLiteral("中"), QStringLiteral("medium")},
                                       {QStringLiteral("高"), QStringLiteral("high")}},
                                      15);
    // reset_all_convert sets the same three defaults, so a change here belongs there too.
    output_format_row_->set_value(QStringLiteral("mp4"));
    image_format_row_->set_value(QStringLiteral("png"));
    quality_row_->set_value(QStringLiteral("medium"));
    // Only a choice the user makes renames the output; reset's set_value does not emit.
    for (kit::RadioRow* row : {output_format_row_, image_format_row_}) {
        connect(row, &kit::RadioRow::value_changed, this,
                [this](const QVariant& value) { match_output_extension(value.toString()); });
    }
}

void ConvertTab::create_convert_control_section(QWidget* parent) {
    QWidget* row = kit::add_control_row(parent);
    convert_start_button = kit::add_action_button(row, QStringLiteral("🔄 开始转换"),
                                                  palette::kAccent, palette::kWhite, true);
    convert_stop_button = kit::add_action_button(row, QStringLiteral("⏹️ 停止转换"),
                                                 palette::kNeutral, palette::kWhite, false);
    convert_reset_button = kit::add_action_button(row, QStringLiteral("🔄 重置"), palette::kNeutral,
                                                  palette::kWhite, true);
    connect(convert_start_button, &QPushButton::clicked, this,
            &ConvertTab::start_format_conversion);
    connect(convert_stop_button, &QPushButton::clicked, this, &ConvertTab::stop_format_conversion);
    connect(convert_reset_button, &QPushButton::clicked, this, &ConvertTab::reset_all_convert);
}

void ConvertTab::create_convert_progress_section(QWidget* parent) {
    task_.create_progress_section(parent, QStringLiteral("📊 转换进度"));
}

void ConvertTab::create_convert_log_section(QWidget* parent) {
    task_.create_log_section(parent, QStringLiteral("📋 转换日志"));
}

// Both format rows end here and share the one output path, so the latest choice in either row sets
// its extension. Start passes on the paths and the quality but no format value: a format choice
// reaches the job only through this extension.
void ConvertTab::match_output_extension(const QString& format) {
    const QString output = convert_output_path();
    if (output.isEmpty() || format.isEmpty())
        return;
    // The empty middle argument adds nothing to the name: with "mkv", "clip_converted.mp4" becomes
    // "clip_converted.mkv".
    set_convert_output_path(sibling_path(output, QString(), u'.' + format));
}

void ConvertTab::browse_convert_input() {
    const QString path = context_.dialogs->open_file(
        QStringLiteral("选择输入文件"),
        {video_files_filter(), picture_files_filter(), all_files_filter()});
    if (path.isEmpty())
        return;
    choose_convert_input(path);
}

// Records the path in chosen_input_ as well as in the entry; without that, leaving the entry would
// choose the same file again.
void ConvertTab::choose_convert_input(const QString& path) {
    set_convert_input_path(path);
    chosen_input_ = path;
    // An output that is already named stays, whether the user gave it or an earlier input
    // suggested it. Only an empty one is filled, with the input's own extension and not the format
    // row's: "clip.mov" gives "clip_converted.mov".
    if (convert_output_path().isEmpty()) {
        set_convert_output_path(
            sibling_path(path, QStringLiteral("_converted"), extension_of(path)));
    }
}

void ConvertTab::browse_convert_output() {
    const QString path =
        context_.dialogs->save_file(QStringLiteral("选择输出文件"), QStringLiteral("mp4"),
                                    {mp4_files_filter(), all_files_filter()});
    // A cancelled dialog gives an empty path, and the output named before is kept.
    if (!path.isEmpty())
        set_convert_output_path(path);
}

// Every check that can end the start comes before the first change to buttons or progress, so an
// early return leaves the controls as they were.
void ConvertTab::start_format_conversion() {
    const QString input = convert_input_path();
    const QString output = convert_output_path();
    if (const auto error = convert_start_error(input, output)) {
        context_.dialogs->show_error(QStringLiteral("错误"), *error);
        return;
    }
    const std::optional<Existing> existing =
        settle_existing_output(*context_.dialogs, output, task_);
    // No value means the start is given up here, before any output folder is made.
    if (!existing)
        return;
    ConvertJobSettings settings = make_convert_settings(input, output, convert_quality());
    settings.video.stall_timeout = stall_timeout_;
    settings.existing_output = *existing;
    try {
        // Done before the job starts, so a folder that can't be made is told in a dialog while the
        // start button is still usable.
        make_output_folder(output);
    } catch (const Failure& e) {
        context_.dialogs->show_error(QStringLiteral("错误"), e.text());
        return;
    }

    // The stop is what a keyboard user needs next; the focus goes there, not on to the reset,
    // which waits until the conversion has ended: it would clear what the job still reports to.
    kit::hand_over(convert_start_button, convert_stop_button);
    kit::disable_keeping_focus(convert_reset_button, convert_stop_button);
    task_.set_progress(0);
    // The worker outlives this function, so settings and output are captured by value. The work
    // lambda doesn't capture the tab, which compiles only as long as _convert_file_thread is
    // static.
    conversion_.start(
        context_, &task_,
        [settings](const Job& job, GuiReporter& reporter) {
            return _convert_file_thread(settings, reporter, job.cancel_token());
        },
        [this, output](const Job& job) { end_conversion(job, output); }, true);
}

JobOutcome ConvertTab::_convert_file_thread(const ConvertJobSettings& settings,
                                            GuiReporter& reporter, const CancelToken& cancel) {
    // Runs on the worker: it touches nothing of the tab but through the reporter's posts.
    return convert_file(settings, reporter, cancel);
}

void ConvertTab::end_conversion(const Job& job, const QString& output) {
    // After a stop the focus waited on the log; it comes back to the start.
    const bool parked = task_.log_text()->hasFocus() || convert_stop_button->hasFocus();
    // The focus had to be read before this call, since swapping the two buttons can move it.
    kit::hand_over(convert_stop_button, convert_start_button);
    convert_reset_button->setEnabled(true);
    if (parked)
        convert_start_button->setFocus(Qt::OtherFocusReason);
    // A stop request alone doesn't decide the message, because the job may have finished first:
    // Stopped resets the bar to 0, while Done with a stop requested shows 100. A Done without a
    // stop request, or a state not named here, gets no message from this function.
    if (job.state() == JobState::Stopped) {
        update_convert_status(QStringLiteral("转换已停止"), 0);
        log_convert(QStringLiteral("⚠️ 转换已停止"));
    } else if (job.state() == JobState::Done && job.stop_requested()) {
        // The stop came after the file was in place: the conversion is done, and says so.
        update_convert_status(QStringLiteral("转换完成"), 100);
        log_convert(QStringLiteral("✅ 停止前转换已完成: %1").arg(output));
    } else if (job.state() == JobState::Skipped) {
        // A file appeared at the output while the conversion ran; nobody said to replace it.
        update_convert_status(QStringLiteral("⏭️ 已跳过，原文件没有改动"), 0);
    }
}

void ConvertTab::stop_format_conversion() {
    // When stop() returns false, the button, focus and status stay untouched.
    if (!conversion_.stop())
        return;
    // The conversion decides how it ends; until it has, the tab says it is stopping, and the
    // focus waits on the log, where the end will be told.
    kit::disable_keeping_focus(convert_stop_button, task_.log_text());
    update_convert_status(QStringLiteral("⏹️ 正在停止…"));
}

void ConvertTab::reset_all_convert() {
    // Forgetting the last input lets the same path be typed again and taken as new; with the
    // output emptied too, it gets a fresh suggestion.
    chosen_input_.clear();
    set_convert_input_path(QString());
    set_convert_output_path(QString());
    output_format_row_->set_value(QStringLiteral("mp4"));
    image_format_row_->set_value(QStringLiteral("png"));
    quality_row_->set_value(QStringLiteral("medium"));
    task_.set_progress(0);
    update_convert_status(QStringLiteral("就绪"));
    // Cleared before the line below is logged, so the reset's own message is what remains.
    task_.clear_log();
    log_convert(QStringLiteral("🔄 已重置所有转换设置"));
}

}  // namespace corvanta
