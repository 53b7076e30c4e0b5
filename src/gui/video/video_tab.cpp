// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/video_tab.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "engine/convert/convert_job.h"
#include "engine/platform/batch_inputs.h"
#include "engine/core/failure.h"
#include "engine/platform/paths.h"
#include "engine/media/media_writer.h"
#include "engine/platform/files.h"
#include "engine/video/output_names.h"
#include "gui/preview/preview_canvas.h"
#include "gui/ui/existing_outputs.h"
#include "gui/ui/file_drop.h"
#include "gui/ui/gui_reporter.h"
#include "gui/ui/palette.h"

namespace corvanta {

namespace {
const QString kNoVideoYet = QStringLiteral("请先选择视频文件");
const QString kAnalysing = QStringLiteral("📊 分析中…");

constexpr int kDefaultFactor = 4;
constexpr int kDefaultLevel = 2;
const QString kDefaultMethod = QStringLiteral("optical");
constexpr double kNoTargetRate = 0.0;
}  // namespace

VideoTab::VideoTab(TabContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      queue_(std::make_unique<VideoQueue>(context_, &task_)) {
    kit::make_panel_layout(this);
    create_video_file_section(this);
    create_video_info_section(this);
    create_video_preview_section(this);
    create_video_params_section(this);
    create_video_control_section(this);
    create_video_progress_section(this);
    create_video_log_section(this);
    FileDrop::install(
        this, [this](const QString& path) { choose_video_input(path); },
        [this](const QStringList& paths) { add_video_files(paths); });
    // A lone file goes where the output entry says; in a list each goes beside its input.
    queue_->set_output_namer([this](const QString& input) {
        if (queue_->size() <= 1 && input == input_path())
            return output_path();
        return queue_settings(input).output_path;
    });
    connect(output_path_edit_, &QLineEdit::textChanged, queue_.get(), &VideoQueue::refresh);
    connect(queue_.get(), &VideoQueue::add_requested, this, &VideoTab::browse_queue_files);
    connect(queue_.get(), &VideoQueue::row_activated, this, [this](const QString& path) {
        if (path != input_path())
            choose_video_input(path);
    });
    // With several files each output goes beside its input, so the one output path is idle.
    connect(queue_.get(), &VideoQueue::rows_changed, this, [this] {
        const bool one = queue_->size() <= 1;
        output_path_edit_->setEnabled(one);
        output_row_.browse->setEnabled(one);
        output_path_edit_->setToolTip(
            one ? QString() : QStringLiteral("多个文件时，每个输出保存在各自的源文件旁"));
    });
    // The list's output names follow the choices that name them.
    for (kit::RadioRow* row : {interpolation_row_, target_rate_row_, slow_motion_row_, codec_row_})
        connect(row, &kit::RadioRow::value_changed, queue_.get(), &VideoQueue::refresh);
    connect(codec_row_, &kit::RadioRow::value_changed, this, &VideoTab::fit_output_to_codec);
    // The one-file job's row hears of its changes as the job's events arrive.
    job_.set_on_change([list = queue_.get()](quint64 id) { list->job_changed(id); });
}

VideoTab::~VideoTab() = default;

void VideoTab::create_video_file_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📁 视频文件设置"));
    input_row_ = kit::add_file_row(section, QStringLiteral("输入视频:"));
    output_row_ = kit::add_file_row(section, QStringLiteral("输出视频:"));
    input_path_edit_ = input_row_.entry;
    output_path_edit_ = output_row_.entry;
    connect(input_row_.browse, &QPushButton::clicked, this, &VideoTab::browse_video_input);
    // A typed path, confirmed with Enter or by leaving the entry, is taken as a picked one.
    connect(input_path_edit_, &QLineEdit::editingFinished, this, [this] {
        const QString typed = input_path().trimmed();
        if (!typed.isEmpty() && typed != shown_input_)
            choose_video_input(typed);
    });
    connect(output_row_.browse, &QPushButton::clicked, this, &VideoTab::browse_video_output);
    queue_->create_queue_rows(section);
}

void VideoTab::create_video_info_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📊 视频信息"));
    video_info_label_ = new QLabel(section);
    video_info_label_->setFont(palette::arial(11));
    show_info_line(kNoVideoYet, palette::kNeutral);
    section->layout()->addWidget(video_info_label_);
}

void VideoTab::create_video_preview_section(QWidget* parent) {
    player_ = new PreviewPlayer([this] { return video_fps_; }, this);
    player_->create_video_preview_section(parent);
}

void VideoTab::create_video_params_section(QWidget* parent) {
    QGroupBox* section =
        kit::add_standard_section(parent, QStringLiteral("⚙️ 视频处理参数"));
    interpolation_row_ = kit::add_radio_row(section, QStringLiteral("插帧倍数:"),
                                            {{QStringLiteral("2倍"), 2},
                                             {QStringLiteral("4倍"), 4},
                                             {QStringLiteral("8倍"), 8},
                                             {QStringLiteral("14倍"), 14}},
                                            20);
    // The command line's other two ways to time the frames: a rate of its own, or the
    // multiple's frames at the source's rate (a longer clip). One excludes the other.
    target_rate_row_ = kit::add_radio_row(section, QStringLiteral("目标帧率:"),
                                          {{QStringLiteral("按倍数"), kNoTargetRate},
                                           {QStringLiteral("30 FPS"), 30.0},
                                           {QStringLiteral("60 FPS"), 60.0},
                                           {QStringLiteral("120 FPS"), 120.0}},
                                          20);
    slow_motion_row_ = kit::add_radio_row(
        section, QStringLiteral("慢放模式:"),
        {{QStringLiteral("关闭"), false}, {QStringLiteral("慢动作 (按倍数放慢)"), true}}, 20);
    connect(target_rate_row_, &kit::RadioRow::value_changed, this, [this](const QVariant& v) {
        if (v.toDouble() > 0.0)
            slow_motion_row_->set_value(false);
    });
    connect(slow_motion_row_, &kit::RadioRow::value_changed, this, [this](const QVariant& v) {
        if (v.toBool())
            target_rate_row_->set_value(kNoTargetRate);
    });
    enhancement_row_ = kit::add_radio_row(section, QStringLiteral("画质增强:"),
                                          {{QStringLiteral("无(0)"), 0},
                                           {QStringLiteral("基础(1)"), 1},
                                           {QStringLiteral("中等(2)"), 2},
                                           {QStringLiteral("高级(3)"), 3}},
                                          20);
    method_row_ = kit::add_radio_row(section, QStringLiteral("插帧算法:"),
                                     {{QStringLiteral("线性法"), QStringLiteral("linear")},
                                      {QStringLiteral("光流法"), QStringLiteral("optical")}},
                                     20);
    // "自动" is H.264, or H.265 Main 10 for a source deeper than 8 bits; ProRes and FFV1 need a
    // .mov or .mkv output, to which choosing them renames an .mp4 (see fit_output_to_codec).
    kit::RadioRow::Options codecs{{QStringLiteral("自动"), QString()}};
    for (const QString& name : video_codec_names())
        codecs.push_back({video_codec_label(*video_codec_from_name(name)), name});
    codec_row_ = kit::add_radio_row(section, QStringLiteral("视频编码:"), codecs, 20);
    interpolation_row_->set_value(kDefaultFactor);
    target_rate_row_->set_value(kNoTargetRate);
    slow_motion_row_->set_value(false);
    enhancement_row_->set_value(kDefaultLevel);
    method_row_->set_value(kDefaultMethod);
    codec_row_->set_value(QString());
}

void VideoTab::create_video_control_section(QWidget* parent) {
    QWidget* row = kit::add_control_row(parent);
    video_start_button_ = kit::add_action_button(row, QStringLiteral("🚀 开始视频处理"),
                                                 palette::kRed, palette::kWhite, true);
    video_stop_button_ = kit::add_action_button(row, QStringLiteral("⏹️ 停止处理"),
                                                palette::kNeutral, palette::kWhite, false);
    help_button_ = kit::add_action_button(row, QStringLiteral("❓ 帮助"), palette::kHelpBlue,
                                          palette::kWhite, true);
    reset_button_ = kit::add_action_button(row, QStringLiteral("🔄 重置"), palette::kYellow,
                                           palette::kDark, true);
    connect(video_start_button_, &QPushButton::clicked, this, &VideoTab::start_video_processing);
    connect(video_stop_button_, &QPushButton::clicked, this, &VideoTab::stop_video_processing);
    connect(help_button_, &QPushButton::clicked, this, [this] {
        if (context_.show_help)
            context_.show_help();
    });
    connect(reset_button_, &QPushButton::clicked, this, &VideoTab::reset_all_video);
}

void VideoTab::create_video_progress_section(QWidget* parent) {
    task_.create_progress_section(parent, QStringLiteral("📊 视频处理进度"));
}

void VideoTab::create_video_log_section(QWidget* parent) {
    task_.create_log_section(parent, QStringLiteral("📋 视频处理日志"));
}

void VideoTab::show_info_line(const QString& text, const QString& colour) {
    video_info_label_->setText(text);
    video_info_label_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; }").arg(colour, palette::kPage));
    video_info_label_->setProperty("colour", colour);
}

// ---- source and analysis ----

void VideoTab::browse_video_input() {
    const QStringList paths = context_.dialogs->open_files(
        QStringLiteral("选择输入视频文件"), {video_files_filter(), all_files_filter()});
    if (paths.size() > 1)
        add_video_files(paths);
    else if (!paths.isEmpty())
        choose_video_input(paths.front());
}

void VideoTab::browse_queue_files() {
    const QStringList paths = context_.dialogs->open_files(
        QStringLiteral("添加视频文件到队列"), {video_files_filter(), all_files_filter()});
    if (!paths.isEmpty())
        add_video_files(paths);
}

void VideoTab::add_video_files(const QStringList& paths) {
    InputRules rules;
    rules.extensions = video_extensions();
    rules.is_output = is_video_output_stem;
    QStringList files;
    for (const FoundInput& found : find_inputs(paths, rules))
        files << found.path;
    if (files.isEmpty()) {
        log_video(QStringLiteral("⚠️ 没有找到视频文件: %1")
                      .arg(paths.join(QStringLiteral(", "))));
        return;
    }
    if (files.size() == 1 && queue_->size() == 0) {
        choose_video_input(files.front());
        return;
    }
    const int added = queue_->add(files);
    log_video(QStringLiteral("📋 已加入队列: %1 个文件，共 %2 个").arg(added).arg(queue_->size()));
    // The first of them is shown, so the information line and the preview are not empty.
    if (input_path().isEmpty() || !queue_->inputs().contains(input_path()))
        choose_video_input(files.front());
}

void VideoTab::choose_video_input(const QString& path) {
    // The tab shows the file a job takes: while one runs, its file stays the one shown.
    if (is_processing()) {
        log_video(
            QStringLiteral("⚠️ 正在处理中，完成或停止后再选择新的视频: %1")
                .arg(path));
        set_input_path(shown_input_);
        return;
    }
    // A file chosen on its own replaces a file chosen on its own, as it always did; next to
    // several it joins them.
    if (!queue_->running() && !queue_->inputs().contains(path)) {
        if (queue_->size() <= 1)
            queue_->set_single(path);
        else
            queue_->add({path});
    }
    set_input_path(path);
    if (output_path().isEmpty()) {
        set_output_path(sibling_path(path, QStringLiteral("_enhanced"), QStringLiteral(".mp4")));
    }
    show_new_input(path);
    // Only a regular file is read: a pipe or a device would hold the analysis forever. A
    // missing one is looked for all the same, as it always was, and the analysis says no more.
    if (is_file(path) || !file_exists(path))
        load_video_info_and_preview();
}

void VideoTab::show_new_input(const QString& path) {
    // The previous file's facts and preview go at once, not when the new analysis ends.
    shown_input_ = path;
    analysis_.abandon();
    player_->stop_preview();
    player_->clear();
    video_fps_ = 30.0;
    video_frames_ = 0;
    video_duration_ = 0.0;
    if (is_file(path))
        show_info_line(kAnalysing, palette::kNeutral);
    else if (file_exists(path))
        show_info_line(QStringLiteral("⚠️ 不是普通文件: %1").arg(path), palette::kRed);
    else
        show_info_line(QStringLiteral("⚠️ 文件不存在: %1").arg(path), palette::kRed);
}

void VideoTab::browse_video_output() {
    const QString path =
        context_.dialogs->save_file(QStringLiteral("选择输出视频文件"), QStringLiteral("mp4"),
                                    {mp4_files_filter(), all_files_filter()});
    if (!path.isEmpty())
        set_output_path(path);
}

void VideoTab::fit_output_to_codec() {
    const QString path = output_path();
    EncoderSettings encoder;
    encoder.codec = video_codec_from_name(codec_var());
    const QString extension = extension_of(path);
    // Only the containers the tab names itself; any other extension is the user's to answer for.
    const QStringList known{QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".mkv")};
    if (!encoder.codec || !known.contains(extension, Qt::CaseInsensitive) ||
        check_output_container(path, *encoder.codec).isEmpty())
        return;
    const QString fitted = sibling_path(path, QString(), video_output_extension(encoder));
    set_output_path(fitted);
    log_video(
        QStringLiteral("🔄 输出文件改为 %1（%2 文件不能装 %3 视频）")
            .arg(file_name(fitted), extension.mid(1).toUpper(), video_codec_label(*encoder.codec)));
}

void VideoTab::load_video_info_and_preview() {
    log_video(QStringLiteral("📦 正在分析视频文件..."));
    const QString path = input_path();
    // A newer choice replaces the analysis under way: the old one stops at its next frame and
    // lets go of its samples, and nothing it found reaches the tab.
    analysis_.start(
        context_, &task_,
        [path, open = open_source_, tab = QPointer<VideoTab>(this)](const Job& job,
                                                                    GuiReporter& reporter) {
            return _load_video_thread(path, open, reporter, tab, job.cancel_token());
        },
        [this](const Job& job) {
            // No facts came: the line says so rather than "analysing" for ever.
            if (job.state() != JobState::Done && video_info_label_->text() == kAnalysing)
                show_info_line(QStringLiteral("⚠️ 无法读取视频信息"), palette::kRed);
        });
}

JobOutcome VideoTab::_load_video_thread(const QString& path, const FrameSourceFactory& open,
                                        GuiReporter& reporter, const QPointer<VideoTab>& tab,
                                        const CancelToken& cancel) {
    std::optional<VideoAnalysis> analysis = analyze_video(path, reporter, cancel, open);
    if (!analysis)
        return cancel.cancelled() ? JobOutcome::stopped() : JobOutcome::failed({});
    VideoInfo info{analysis->fps, analysis->frame_count, analysis->duration, {}};
    // Each sample becomes displayable here, once, so playback on the UI thread only draws;
    // the full-resolution matrices are let go sample by sample.
    info.samples.reserve(analysis->samples.size());
    for (cv::Mat& sample : analysis->samples) {
        cancel.throw_if_cancelled();
        info.samples.push_back(preview_image_from_bgr(sample));
        sample.release();
    }
    reporter.post([tab, info = std::move(info)] {
        if (tab)
            tab->_update_video_info_ui(info);
    });
    return JobOutcome::done();
}

void VideoTab::_update_video_info_ui(const VideoInfo& info) {
    video_fps_ = info.fps;
    video_frames_ = info.frame_count;
    video_duration_ = info.duration;
    player_->set_preview_frames(info.samples);
    show_info_line(video_info_text(video_fps_, video_frames_, video_duration_), palette::kGreen);
    if (!info.samples.empty()) {
        player_->set_preview_index(0);
        player_->display_preview_frame();
        player_->start_preview();
    }
}

// ---- the job ----

VideoJobSettings VideoTab::job_settings() const {
    // By name: the settings have more fields than the tab sets, and they keep their defaults.
    VideoJobSettings settings;
    settings.input_path = input_path();
    settings.output_path = output_path();
    settings.interpolation_factor = interpolation_factor();
    settings.enhancement_level = enhancement_level();
    settings.method = method_var();
    settings.encoder.codec = video_codec_from_name(codec_var());
    settings.target_fps = target_fps();
    settings.slow_motion = slow_motion() && settings.target_fps <= 0.0;
    // A source read only in part: the user says whether to keep what was readable.
    settings.partial = PartialInput::Ask;
    return settings;
}

VideoJobSettings VideoTab::queue_settings(const QString& input) const {
    VideoJobSettings settings = job_settings();
    settings.input_path = input;
    settings.output_path = sibling_path(input, video_output_suffix(settings),
                                        video_output_extension(settings.encoder));
    settings.existing_output = commit_rule(queue_answer_);
    // A queue runs unattended: a question would hold every file behind it.
    settings.partial = PartialInput::Refuse;
    return settings;
}

void VideoTab::set_controls_running(bool running) {
    // A reset during a job would clear what the job is doing out of sight while it goes on
    // writing; the stop beside it is the one way to end the job. Nor does the input change
    // under a running job: the tab always shows the file being made.
    if (running)
        kit::disable_keeping_focus(reset_button_, video_stop_button_);
    else
        reset_button_->setEnabled(true);
    input_path_edit_->setReadOnly(running);
    input_row_.browse->setEnabled(!running);
    // The button that has just become useful takes the focus from the one going off; after a
    // stop the focus waited on the log and comes back to the start, too.
    if (running) {
        kit::hand_over(video_start_button_, video_stop_button_);
    } else {
        const bool parked = task_.log_text()->hasFocus() || video_stop_button_->hasFocus();
        kit::hand_over(video_stop_button_, video_start_button_);
        if (parked)
            video_start_button_->setFocus(Qt::OtherFocusReason);
    }
}

void VideoTab::start_video_processing() {
    if (queue_->size() > 1) {
        start_queue();
        return;
    }
    // A path set but not confirmed (Enter or leaving the entry confirm it) is taken now, so
    // the row, the facts and the default output are of the file the job makes.
    if (const QString typed = input_path().trimmed(); !typed.isEmpty() && typed != shown_input_) {
        if (!queue_->inputs().contains(typed))
            queue_->set_single(typed);
        set_input_path(typed);
        if (output_path().isEmpty())
            set_output_path(
                sibling_path(typed, QStringLiteral("_enhanced"), QStringLiteral(".mp4")));
        show_new_input(typed);
        if (is_file(typed))
            load_video_info_and_preview();
    }
    // Refusals before the start: a box that says why, and nothing that reads as a failed job.
    QString refusal;
    if (input_path().isEmpty()) {
        refusal = QStringLiteral("请选择输入视频文件");
    } else if (output_path().isEmpty()) {
        refusal = QStringLiteral("请选择输出视频文件");
    }
    if (!refusal.isEmpty()) {
        context_.dialogs->show_error(QStringLiteral("错误"), refusal);
        return;
    }
    const std::optional<Existing> existing =
        settle_existing_output(*context_.dialogs, output_path(), task_);
    if (!existing)
        return;
    VideoJobSettings settings = job_settings();
    settings.existing_output = *existing;
    player_->stop_preview();
    set_controls_running(true);
    // The status says what the tab does now, never what the previous job did last.
    update_video_status(QStringLiteral("🚀 开始视频处理..."), 0.0);

    // Reports count only while this is the tab's current job; once it is stopping its progress
    // no longer moves the status, which says "stopping" until the job's real end.
    const JobPtr started = job_.start(
        context_, &task_,
        [settings, run = video_job_](const Job& job, GuiReporter& reporter) {
            return run(settings, reporter, job.cancel_token());
        },
        [this, output = output_path()](const Job& job) {
            set_controls_running(false);
            if (job.state() == JobState::Stopped) {
                update_video_status(QStringLiteral("处理已停止"), 0.0);
                log_video(QStringLiteral("⚠️ 处理已停止"));
            } else if (job.state() == JobState::Failed) {
                // The bar stays where the job stopped and the log says why; the status says
                // the tab is no longer working, not what the failed stage was doing.
                update_video_status(QStringLiteral("❌ 处理失败"));
            } else if (job.state() == JobState::Done && job.stop_requested()) {
                // The stop came after the file was in place: the job is done, and says so.
                update_video_status(QStringLiteral("处理完成"), 100.0);
                log_video(QStringLiteral("✅ 停止前处理已完成: %1").arg(output));
            } else if (job.state() == JobState::Skipped) {
                // A file appeared at the output while the job ran; nobody said to replace it.
                update_video_status(QStringLiteral("⏭️ 已跳过，原文件没有改动"),
                                    0.0);
            }
        },
        true);
    // A lone file in the list shows this job's state in its row.
    queue_->follow(input_path(), started);
}

void VideoTab::start_queue() {
    if (queue_->pending() == 0) {
        context_.dialogs->show_error(QStringLiteral("错误"),
                                     QStringLiteral("列表中的文件都已处理过，请添加新的文件"));
        return;
    }
    // One question for the whole list, before any file runs.
    QStringList outputs;
    for (int i = 0; i < queue_->size(); ++i) {
        const JobPtr& done = queue_->row(i).job;
        if (!done || done->state() == JobState::Queued || done->state() == JobState::Stopped)
            outputs << queue_settings(queue_->row(i).input).output_path;
    }
    const ExistingAnswer answer = settle_existing_outputs(*context_.dialogs, outputs);
    if (answer == ExistingAnswer::Cancel) {
        log_video(QStringLiteral("⚠️ 已取消，列表没有开始"));
        return;
    }
    queue_answer_ = answer;
    player_->stop_preview();
    set_controls_running(true);
    update_video_status(QStringLiteral("🚀 开始视频处理..."), 0.0);
    queue_->start(
        video_job_, [this](const QString& input) { return queue_settings(input); },
        [this] { set_controls_running(false); });
}

void VideoTab::stop_video_processing() {
    if (queue_->running()) {
        // The file under way ends; the files after it stay queued for the next start.
        kit::disable_keeping_focus(video_stop_button_, task_.log_text());
        update_video_status(QStringLiteral("⏹️ 正在停止…"));
        queue_->stop();
        return;
    }
    // The cancel is set directly, so the job sees it at its next check. Until it says how it
    // ended, the tab shows that it is stopping and takes no new start.
    if (!job_.stop())
        return;
    kit::disable_keeping_focus(video_stop_button_, task_.log_text());
    update_video_status(QStringLiteral("⏹️ 正在停止…"));
}

void VideoTab::reset_all_video() {
    analysis_.abandon();
    player_->stop_preview();
    set_input_path(QString());
    set_output_path(QString());
    interpolation_row_->set_value(kDefaultFactor);
    target_rate_row_->set_value(kNoTargetRate);
    slow_motion_row_->set_value(false);
    enhancement_row_->set_value(kDefaultLevel);
    method_row_->set_value(kDefaultMethod);
    codec_row_->set_value(QString());
    queue_->clear();
    shown_input_.clear();
    video_fps_ = 30.0;
    video_frames_ = 0;
    video_duration_ = 0.0;
    show_info_line(kNoVideoYet, palette::kNeutral);
    player_->clear();
    update_video_status(QStringLiteral("就绪"), 0.0);
    task_.clear_log();
    log_video(QStringLiteral("🔄 已重置所有视频设置"));
}

}  // namespace corvanta
