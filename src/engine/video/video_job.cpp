#include "engine/video/video_job.h"

#include <optional>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/image/picture_header.h"
#include "engine/media/media_probe.h"
#include "engine/media/output_policy.h"
#include "engine/media/temp_files.h"
#include "engine/video/sync_check.h"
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
void check_input(const QString& input_path) {
    const QFileInfo info(input_path);
    if (info.isDir())
        throw Failure(QStringLiteral("这是一个文件夹，不是视频: %1").arg(input_path));
    if (!info.isFile())
        throw Failure(QStringLiteral("输入的不是普通文件: %1").arg(input_path));
    QFile file(input_path);
    if (file.open(QIODevice::ReadOnly) && has_picture_signature(file.read(64))) {
        throw Failure(QStringLiteral("这是一个图片文件，不是视频: %1").arg(input_path));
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

// The merge writes what the output's extension names; without one (or with one too long to be
// an extension) the video is an MP4, as the job promises.
QString merge_ending(const QString& output_path) {
    const QString ext = extension_of(output_path);
    if (ext.isEmpty() || ext.size() > 8)
        return QStringLiteral(".mp4");
    return ext;
}

StreamSettings stream_settings(const VideoJobSettings& s) {
    StreamSettings out;
    out.factor = s.interpolation_factor;
    out.method = interpolation_method_from(s.method);
    out.enhance = s.enhancement_level > 0;
    out.parallel_pairs = s.parallel_pairs;
    out.target_fps = s.target_fps;
    out.slow_motion = slows_down(s);
    return out;
}

void write_sequence(const VideoJobSettings& s, Reporter& reporter, const CancelToken& cancel,
                    StreamCounts& counts) {
    FrameSequenceSink sink(s.output_path);
    counts = stream_video(s.input_path, sink, stream_settings(s), reporter, cancel);
    sink.commit(&cancel);
}

// What the user gets when the sound could not be merged.
enum class Sound { Kept, None, Lost };

Sound write_video(const VideoJobSettings& s, Reporter& reporter, const CancelToken& cancel,
                  StreamCounts& counts) {
    const bool use_ffmpeg = check_ffmpeg(cancel, s.ffmpeg_timeouts);
    if (!use_ffmpeg) {
        reporter.log(QStringLiteral(
            "⚠️ 未检测到FFmpeg，将使用OpenCV处理（可能不保留音频）"));
    }

    // Matroska audio takes any codec as it is, so "-acodec copy" keeps AC-3, Opus, MP3, ...
    std::optional<TempFile> audio_temp;
    bool audio_extracted = false;
    // Sound stretched K times is no longer the sound; the slowed clip goes without.
    const bool slow_motion = slows_down(s);
    if (slow_motion)
        reporter.log(QStringLiteral("🎵 慢动作视频不保留音频"));
    // Asked first, so a silent source gets one plain line instead of a failed extraction.
    const std::optional<bool> has_audio =
        use_ffmpeg && !slow_motion ? probe_has_audio(s.input_path, cancel, s.ffmpeg_timeouts.probe)
                                   : std::nullopt;
    if (has_audio == false)
        reporter.log(QStringLiteral("🎵 源视频没有音轨，输出的视频也没有声音"));
    if (use_ffmpeg && !slow_motion && has_audio != false) {
        audio_temp.emplace(QStringLiteral(".mka"));
        audio_extracted =
            extract_audio(s.input_path, audio_temp->path(), reporter, cancel, s.ffmpeg_timeouts);
    }

    TempFile temp_video(QStringLiteral(".mp4"));
    // The log names the file the user chose, not the temporary one the frames go to first.
    VideoFileSink sink(temp_video.path(), &reporter, s.output_path);
    counts = stream_video(s.input_path, sink, stream_settings(s), reporter, cancel);

    if (!audio_extracted || !QFileInfo::exists(audio_temp->path())) {
        move_file_replacing(temp_video.path(), s.output_path, &cancel, s.existing_output);
        temp_video.release();
        return Sound::None;
    }
    // Merged in the temporary folder too: the output folder sees nothing until the finished
    // file moves into place, so even a kill mid-merge leaves the user's folder as it was. Only
    // a merge that failed on its own falls back to the silent video; a stop or a stall ends
    // the job before anything is moved.
    // The ending names the container to ffmpeg; an output without one is an MP4.
    TempFile merged(merge_ending(s.output_path));
    if (!merge_audio_video(temp_video.path(), audio_temp->path(), merged.path(), reporter, cancel,
                           s.ffmpeg_timeouts)) {
        move_file_replacing(temp_video.path(), s.output_path, &cancel, s.existing_output);
        temp_video.release();
        reporter.log(QStringLiteral("⚠️ 音频合并失败，已保存无音频视频"));
        return Sound::Lost;
    }
    move_file_replacing(merged.path(), s.output_path, &cancel, s.existing_output);
    merged.release();
    reporter.log(QStringLiteral("🎵 音频已成功合并到视频中"));
    // The file is in place: from here the job is done, so a stop only skips the check.
    try {
        check_merged_sync(s.output_path, counts.source_fps, reporter, cancel,
                          s.ffmpeg_timeouts.probe);
    } catch (const Cancelled&) {
    }
    return Sound::Kept;
}

}  // namespace

JobOutcome process_video(const VideoJobSettings& settings, Reporter& reporter,
                         const CancelToken& cancel) {
    QElapsedTimer clock;
    clock.start();

    if (settings.input_path.isEmpty() || !QFileInfo::exists(settings.input_path)) {
        const QString text = QStringLiteral("请选择有效的输入视频文件");
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"), text);
        return JobOutcome::failed(text);
    }
    if (settings.output_path.isEmpty()) {
        const QString text = QStringLiteral("请选择输出视频文件");
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"), text);
        return JobOutcome::failed(text);
    }

    try {
        log_header(settings, reporter);
        const bool sequence =
            is_frame_sequence_output(settings.output_path, output_rules(settings));
        check_input(settings.input_path);
        check_output(settings, sequence);
        warn_if_variable_rate(settings.input_path, reporter, cancel,
                              settings.ffmpeg_timeouts.probe);
        StreamCounts counts;
        Sound sound = Sound::None;
        if (sequence) {
            write_sequence(settings, reporter, cancel, counts);
        } else {
            sound = write_video(settings, reporter, cancel, counts);
        }
        log_statistics(counts, rate_rise(settings, counts),
                       static_cast<double>(clock.elapsed()) / 1000.0, reporter);
        if (counts.ended_early()) {
            // Done, and the file is right for what could be read, but not what the user
            // expects from the header: no plain success.
            reporter.box(
                Reporter::BoxKind::Info, QStringLiteral("警告"),
                QStringLiteral("视频处理完成，但输出比文件头所说的短: 读到 %1 帧，"
                               "文件头记载 %2 帧%3!")
                    .arg(counts.source_frames)
                    .arg(counts.reported_frames)
                    .arg(sound == Sound::Lost ? QStringLiteral("；音频合并失败，输出视频没有声音")
                                              : QString()));
        } else if (sound == Sound::Lost) {
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("完成"),
                         QStringLiteral("视频处理完成，但音频合并失败，输出视频没有声音!"));
        } else {
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                         QStringLiteral("视频处理完成!"));
        }
        return JobOutcome::done();
    } catch (const Cancelled&) {
        return JobOutcome::stopped();
    } catch (const OutputKept& e) {
        reporter.log(QStringLiteral("⏭️ ") + e.text());
        return JobOutcome::skipped(e.text());
    } catch (...) {
        const QString error = current_exception_text();
        reporter.log(QStringLiteral("❌ 处理失败: %1").arg(error));
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"),
                     QStringLiteral("处理失败: %1").arg(error));
        return JobOutcome::failed(error);
    }
}

}  // namespace corvanta
