// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/video_job.h"

#include <cmath>
#include <optional>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "engine/core/failure.h"
#include "engine/core/job_queue.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/image/picture_header.h"
#include "engine/media/media_probe.h"
#include "engine/platform/output_policy.h"
#include "engine/platform/temp_files.h"
#include "engine/media/encoder_limits.h"
#include "engine/video/film_parts.h"
#include "engine/video/frame_sink.h"
#include "engine/media/sync_check.h"
#include "engine/video/video_stream.h"

namespace corvanta {

namespace {

const QString kSeparator = QString(50, u'=');

void log_header(const VideoJobSettings& s, Reporter& reporter) {
    reporter.log(kSeparator);
    reporter.log(QStringLiteral("🎬 视频处理开始"));
    reporter.log(QStringLiteral("输入: %1").arg(file_name(s.input_path)));
    reporter.log(QStringLiteral("输出: %1").arg(file_name(s.output_path)));
    if (s.target_fps > 0.0) {
        reporter.log(QStringLiteral("插帧: → %1 FPS").arg(s.target_fps, 0, 'f', 3));
    } else if (s.slow_motion) {
        reporter.log(QStringLiteral("插帧: x%1 慢动作").arg(s.interpolation_factor));
    } else {
        reporter.log(QStringLiteral("插帧: x%1").arg(s.interpolation_factor));
    }
    reporter.log(QStringLiteral("增强: 等级%1").arg(s.enhancement_level));
    reporter.log(kSeparator);
}

// Slow motion keeps the source's rate; a target rate, when one is given too, wins over it.
bool slows_down(const VideoJobSettings& s) {
    return s.slow_motion && s.target_fps <= 0.0;
}

OutputRules output_rules(const VideoJobSettings& s) {
    OutputRules rules;
    rules.folder_is_sequence = s.folder_is_sequence;
    return rules;
}

// A folder, a pipe or a device is no video; a pipe would even hold the job forever waiting for
// a writer. OpenCV's reader opens a picture as a video of one frame, which leaves nothing to put
// between frames: the user has most likely picked the wrong file.
void check_input(const QString& input_path, Reporter& reporter, const CancelToken& cancel) {
    if (const QString reason = unusable_name_reason(input_path); !reason.isEmpty())
        throw Failure(reason);
    const FileStatus info = file_status(input_path);
    if (info.is_folder)
        throw Failure(QStringLiteral("这是一个文件夹，不是视频: %1").arg(input_path));
    if (!info.is_file)
        throw Failure(QStringLiteral("输入的不是普通文件: %1").arg(input_path));
    QFile file;
    if (open_file(file, input_path, QIODevice::ReadOnly) && has_picture_signature(file.read(64))) {
        throw Failure(QStringLiteral("这是一个图片文件，不是视频: %1").arg(input_path));
    }
    if (info.size == 0)
        throw Failure(QStringLiteral("文件是空的: %1").arg(input_path));
    // What the demuxer finds wrong with the file is told now, with the file's name and the cause,
    // rather than as a reader or a writer failing for no reason given later on.
    constexpr std::chrono::seconds kProbeTimeout{30};
    if (const auto facts = probe_video_input(input_path, cancel, kProbeTimeout)) {
        if (const auto refusal = video_input_refusal(*facts, file_name(input_path))) {
            reporter.detail(facts->error);
            throw Failure(*refusal);
        }
    }
}

// Refuses, before anything is written, the outputs that could only end badly.
void check_output(const VideoJobSettings& s, bool sequence) {
    prepare_output(s.input_path, s.output_path, output_rules(s));
    if (!sequence)
        return;
    if (const auto taken = first_taken_sequence_file(frame_sequence_pattern(s.output_path))) {
        throw Failure(QStringLiteral("图片序列的文件已存在，不会覆盖: %1").arg(*taken));
    }
}

void log_statistics(const StreamCounts& counts, double factor, double seconds, Reporter& reporter) {
    reporter.log(kSeparator);
    reporter.log(QStringLiteral("🎉 处理完成!"));
    reporter.log(QStringLiteral("📊 统计信息:"));
    reporter.log(QStringLiteral("   • 原始帧率: %1 FPS").arg(counts.source_fps, 0, 'f', 2));
    reporter.log(QStringLiteral("   • 最终帧率: %1 FPS").arg(counts.output_fps, 0, 'f', 2));
    // The rise is the multiple itself; a source without a rate has no ratio to divide.
    reporter.log(QStringLiteral("   • 帧率提升: %1倍").arg(factor, 0, 'f', 1));
    reporter.log(QStringLiteral("   • 总帧数: %1 帧").arg(counts.output_frames));
    reporter.log(QStringLiteral("   • 处理耗时: %1 秒").arg(seconds, 0, 'f', 2));
    reporter.log(kSeparator);
}

// How many times the frame rate rose: the multiple itself (a source without a rate has no
// ratio to divide), nothing for slow motion, and the ratio for a rate of its own.
double rate_rise(const VideoJobSettings& s, const StreamCounts& counts) {
    if (s.target_fps > 0.0)
        return counts.source_fps > 0.0 ? counts.output_fps / counts.source_fps : 0.0;
    return s.slow_motion ? 1.0 : static_cast<double>(s.interpolation_factor);
}

StreamSettings stream_settings(const VideoJobSettings& s) {
    StreamSettings out;
    out.factor = s.interpolation_factor;
    out.method = interpolation_method_from(s.method);
    out.enhance = s.enhancement_level > 0;
    out.parallel_pairs = s.parallel_pairs;
    out.target_fps = s.target_fps;
    out.slow_motion = slows_down(s);
    out.range = s.range;
    return out;
}

// Before the output goes in place: a source read only in part is a failure with the counts,
// unless the user keeps what could be read; then the caveat is the job's last word.
QString settle_read(const VideoJobSettings& s, const StreamCounts& counts,
                    const QStringList& damaged_streams, Reporter& reporter) {
    ReadTally tally = read_tally(counts);
    tally.damaged_streams = damaged_streams;
    const QString caveat = settle_shortfall(tally, s.partial, reporter);
    if (!caveat.isEmpty())
        reporter.log(QStringLiteral("⚠️ 保存可读部分: %1").arg(caveat));
    return caveat;
}

void write_sequence(const VideoJobSettings& s, Reporter& reporter, const CancelToken& cancel,
                    StreamCounts& counts, QString& caveat) {
    FrameSequenceSink sink(s.output_path);
    counts = stream_video(s.input_path, sink, stream_settings(s), reporter, cancel);
    caveat = settle_read(s, counts, {}, reporter);
    sink.commit(&cancel);
}

// The written video must last as long as the source's frames did (k times as long in slow
// motion), to within one source frame; anything else is a wrong file, whatever it looks like.
void check_duration(double written, const StreamCounts& counts, const VideoJobSettings& s) {
    if (counts.source_duration <= 0.0 || written <= 0.0)
        return;
    const double fps = counts.source_fps > 0.0 ? counts.source_fps : 30.0;
    const double frame = (slows_down(s) ? s.interpolation_factor : 1) / fps;
    if (std::abs(written - counts.source_duration) > frame + 1e-3) {
        throw Failure(QStringLiteral("输出视频时长 %1 秒与源视频 %2 秒不符，未保存")
                          .arg(written, 0, 'f', 3)
                          .arg(counts.source_duration, 0, 'f', 3));
    }
}

// The video and every other stream of the source go into one file in one pass, written under a
// hidden name beside the output and renamed into place at the end: the temporary folder holds
// nothing large, and a full disk stops the job at the first write that fails.
void write_video(const VideoJobSettings& s, const VideoSourceInfo& source, Reporter& reporter,
                 const CancelToken& cancel, StreamCounts& counts, QString& caveat) {
    // Sound stretched K times is no longer the sound; the slowed clip goes without.
    const bool slow_motion = slows_down(s);
    // A part's sound would be cut at packets, not at its frames: the join takes the film's
    // sound whole, once.
    const bool sound = !slow_motion && s.audio != AudioMode::None && !s.range;
    if (slow_motion)
        reporter.log(QStringLiteral("🎵 慢动作视频不保留音频"));
    else if (s.range)
        reporter.log(QStringLiteral("🎵 时间范围只输出视频, 声音在合并 (join) 时从源视频加入"));
    else if (s.audio == AudioMode::None)
        reporter.log(QStringLiteral("🎵 按要求不保留音频"));
    else if (source.audio_streams == 0)
        reporter.log(QStringLiteral("🎵 源视频没有音轨，输出的视频也没有声音"));

    StreamCopyPlan copy;
    copy.video_stream_index = source.stream_index;
    copy.start_time = source.start_time;
    copy.sound = sound;
    copy.video_only = s.range.has_value();
    copy.stretch = slow_motion ? s.interpolation_factor : 1;
    copy.audio = s.audio;
    if (s.range)
        copy.tags.emplace_back(kPartTagKey, part_record_text(part_record_for(s)).toStdString());

    AtomicOutput output(s.output_path, QStringLiteral(".mp4"));
    VideoFileSink sink(output.temp_path(), &reporter, s.output_path, s.encoder, copy);
    counts = stream_video(s.input_path, sink, stream_settings(s), reporter, cancel);
    check_duration(sink.video_duration(), counts, s);
    // A file cut short ends inside a packet of each stream: that one is the cut, not damage.
    caveat = settle_read(s, counts, sink.damaged_streams(counts.ended_early() ? 2 : 1), reporter);
    output.commit(&cancel, s.existing_output);
    if (sound && source.audio_streams > 0 && caveat.isEmpty())
        reporter.log(QStringLiteral("🎵 音频已成功合并到视频中"));
    if (sound && source.audio_streams > 0)
        check_merged_sync(s.output_path, counts.source_fps, reporter);
}

// The encoder choice and the container, before anything is written.
void check_encoder(const VideoJobSettings& s, const VideoSourceInfo& source, bool sequence) {
    if (const QString problem = check_encoder_settings(s.encoder); !problem.isEmpty())
        throw Failure(problem);
    if (sequence)
        return;
    const VideoCodec codec = effective_codec(s.encoder, source.bits);
    if (const QString problem = check_output_container(s.output_path, codec); !problem.isEmpty())
        throw Failure(problem);
    const double source_fps = source.frame_rate.num > 0 ? av_q2d(source.frame_rate) : 30.0;
    const double fps = s.target_fps > 0.0 ? s.target_fps
                       : slows_down(s)    ? source_fps
                                          : source_fps * s.interpolation_factor;
    const cv::Size size(source.width, source.height);
    if (const QString problem = check_encoder_limits(codec, size, fps); !problem.isEmpty())
        throw Failure(problem);
    // AVI states one rate and counts frames: a variable-rate clip's own times have no place in
    // it. A rate of one's own makes the output constant.
    if (container_extension(s.output_path).toLower() == QLatin1String("avi") &&
        !source.constant_rate && s.target_fps <= 0.0) {
        throw Failure(
            QStringLiteral("AVI 文件只能记一个固定帧率，此视频的帧率不固定：请换用 .mkv 或 "
                           ".mp4，或给定输出帧率: %1")
                .arg(s.output_path));
    }
}

}  // namespace

JobOutcome process_video(const VideoJobSettings& settings, Reporter& reporter,
                         const CancelToken& cancel) {
    QElapsedTimer clock;
    clock.start();

    if (settings.input_path.isEmpty() || !file_exists(settings.input_path)) {
        const QString text = QStringLiteral("请选择有效的输入视频文件");
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"), text);
        return JobOutcome::failed(text);
    }
    if (settings.output_path.isEmpty()) {
        const QString text = QStringLiteral("请选择输出视频文件");
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"), text);
        return JobOutcome::failed(text);
    }

    // A failure of any step is told in the log and a box; a file that may not be replaced is a
    // skip, told as one; a stop says nothing here (the tab or the console tells it).
    const auto failed = [&reporter](const QString& error) {
        reporter.log(QStringLiteral("❌ 处理失败: %1").arg(error));
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"),
                     QStringLiteral("处理失败: %1").arg(error));
    };
    const auto skipped = [&reporter](const QString& reason) {
        reporter.log(QStringLiteral("⏭️ ") + reason);
    };
    return run_guarded(
        [&] {
            log_header(settings, reporter);
            const bool sequence =
                is_frame_sequence_output(settings.output_path, output_rules(settings));
            check_input(settings.input_path, reporter, cancel);
            check_output(settings, sequence);
            const std::optional<VideoSourceInfo> source = probe_video_source(settings.input_path);
            if (!source)
                throw Failure(QStringLiteral("无法打开视频文件: %1").arg(settings.input_path));
            check_encoder(settings, *source, sequence);
            StreamCounts counts;
            QString caveat;
            if (sequence) {
                write_sequence(settings, reporter, cancel, counts, caveat);
            } else {
                write_video(settings, *source, reporter, cancel, counts, caveat);
            }
            // Said only now that the file is really there.
            reporter.log(save_done_line(settings.output_path));
            reporter.status(QStringLiteral("💾 视频保存完成"), 100.0);
            log_statistics(counts, rate_rise(settings, counts),
                           static_cast<double>(clock.elapsed()) / 1000.0, reporter);
            if (!caveat.isEmpty()) {
                // Done, and the file is right for what could be read, but not what the source
                // holds: no plain success.
                reporter.box(Reporter::BoxKind::Info, QStringLiteral("警告"),
                             QStringLiteral("视频处理完成，但%1!").arg(caveat));
                return JobOutcome::partial(counts.output_frames, caveat);
            }
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                         QStringLiteral("视频处理完成!"));
            return JobOutcome::done(counts.output_frames);
        },
        failed, skipped);
}

}  // namespace corvanta
