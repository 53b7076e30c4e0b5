#include "engine/convert/video_convert.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <opencv2/videoio.hpp>

#include "engine/convert/convert_job.h"
#include "engine/convert/ffmpeg_progress.h"
#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/core/time_left.h"
#include "engine/media/even_size.h"
#include "engine/media/process.h"
#include "engine/media/temp_files.h"
#include "engine/media/video_file.h"

namespace corvanta {

VideoQuality video_quality_for(const QString& quality) {
    if (quality == QLatin1String("high"))
        return {QStringLiteral("18"), QStringLiteral("slow")};
    if (quality == QLatin1String("medium")) {
        return {QStringLiteral("23"), QStringLiteral("medium")};
    }
    return {QStringLiteral("28"), QStringLiteral("fast")};
}

QStringList transcode_arguments(const QString& input_path, const QString& output_path,
                                const QString& quality) {
    const VideoQuality q = video_quality_for(quality);
    QStringList args{QStringLiteral("ffmpeg"), QStringLiteral("-i"), ffmpeg_file_arg(input_path)};
    args += even_crop_filter_args();
    args += {QStringLiteral("-c:v"),       QStringLiteral("libx264"),
             QStringLiteral("-crf"),       q.crf,
             QStringLiteral("-preset"),    q.preset,
             QStringLiteral("-c:a"),       QStringLiteral("aac"),
             QStringLiteral("-b:a"),       QStringLiteral("128k"),
             QStringLiteral("-strict"),    QStringLiteral("experimental"),
             ffmpeg_file_arg(output_path), QStringLiteral("-y"),
             QStringLiteral("-v"),         QStringLiteral("error")};
    return args;
}

QStringList progress_arguments() {
    // A global option, so it may follow the output like "-y" and "-v" do. "-v error" does not
    // silence it, and stderr stays free for the error text.
    return {QStringLiteral("-progress"), QStringLiteral("pipe:1")};
}

std::optional<qint64> probe_duration_us(const QString& input_path) {
    // Read in-process: starting ffprobe costs more CPU than this whole look-up (it loads every
    // ffmpeg library), which on a short clip would be most of our wrapper's overhead.
    cv::VideoCapture cap;
    if (!open_video_file(cap, input_path))
        return std::nullopt;
    const double fps = cap.get(cv::CAP_PROP_FPS);
    const double frames = cap.get(cv::CAP_PROP_FRAME_COUNT);
    if (!(fps > 0) || !(frames > 0))
        return std::nullopt;
    return static_cast<qint64>(frames / fps * 1e6);
}

std::optional<double> fallback_progress(int frame_count, int total_frames) {
    if (total_frames <= 0)
        return std::nullopt;
    if (frame_count % std::max(1, total_frames / 100) != 0)
        return std::nullopt;
    const double progress = 50.0 + static_cast<double>(frame_count) / total_frames * 40.0;
    return std::min(progress, 90.0);
}

namespace {

QString shown_ext(const QString& ext) {
    return ext.toUpper();
}

// The writer opening and taking frames proves little: a container that cannot hold the stream
// still opens. Only a file that opens again and yields a frame is a video.
bool reads_back_as_video(const QString& path) {
    cv::VideoCapture check;
    if (!open_video_file(check, path))
        return false;
    cv::Mat frame;
    try {
        return check.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

// ffmpeg went quiet for the whole stall time-out; the one failure that skips the fallback.
struct Stalled {};

// Runs ffmpeg into `target`, feeding the bar from its progress output. Returns the failure text
// that sends us to the fallback, or none on success; throws for a stall and for a stop.
std::optional<QString> transcode_with_ffmpeg(const QString& input_path, const QString& target,
                                             const QString& quality, Reporter& reporter,
                                             const CancelToken& cancel,
                                             const VideoConvertOptions& options) {
    // An output without an extension is an MP4: the temporary name tells ffmpeg so.
    AtomicOutput out(target, QStringLiteral(".mp4"));
    QStringList args = transcode_arguments(input_path, out.temp_path(), quality);
    args += progress_arguments();
    const QString program = args.takeFirst();

    // Probed at ffmpeg's first report, so the look-up overlaps its start-up.
    std::optional<qint64> duration_us;
    FfmpegProgressReader reader;
    QElapsedTimer clock;
    clock.start();
    ProcessOptions run;
    run.timeout = options.stall_timeout;
    run.timeout_is_stall = true;
    run.cancel = &cancel;
    std::optional<FfmpegProgress> last_block;
    run.on_stdout_line = [&](const QString& line) {
        const auto block = reader.feed(line);
        if (block)
            last_block = block;
        if (!block || block->finished)
            return;
        if (!duration_us)
            duration_us = probe_duration_us(input_path).value_or(0);
        const auto fraction = fraction_done(block->out_time_us, *duration_us);
        if (!fraction) {
            reporter.status(transcode_status_text(std::nullopt, clock.elapsed()));
            return;
        }
        reporter.status(transcode_status_text(fraction, clock.elapsed()),
                        transcode_progress(*fraction));
    };
    const ProcessResult r = run_process(program, args, run);
    switch (r.status) {
        case ProcessResult::Status::Cancelled:
            throw Cancelled();
        case ProcessResult::Status::TimedOut:
            throw Stalled();
        case ProcessResult::Status::NotFound:
        case ProcessResult::Status::FailedToStart:
            return r.error;
        case ProcessResult::Status::Finished:
            break;
    }
    if (r.exit_code != 0) {
        const QString said = r.std_err.trimmed();
        return QStringLiteral("FFmpeg错误: ") +
               (said.isEmpty() ? QStringLiteral("退出码 %1").arg(r.exit_code) : said);
    }
    // A source without pictures (sound alone, or a file cut off before its first frame) gives
    // ffmpeg nothing to fail on: it writes a file without video and exits with 0. Its last
    // progress report then counts no frame (or, without a video stream, none at all).
    if (last_block && last_block->finished && last_block->frames.value_or(0) == 0)
        return QStringLiteral("FFmpeg没有写出任何视频帧");
    try {
        out.commit(&cancel, options.existing_output);
    } catch (const OutputKept&) {
        throw;  // the user's file, not ffmpeg's failure: no fallback
    } catch (const Failure& e) {
        return e.text();
    }
    return std::nullopt;
}

}  // namespace

void _convert_video_file(const QString& input_path, const QString& output_path,
                         const QString& input_ext, const QString& output_ext,
                         const QString& quality, Reporter& reporter, const CancelToken& cancel,
                         const VideoConvertOptions& options) {
    reporter.log(
        QStringLiteral("🎬 视频转换: %1 → %2").arg(shown_ext(input_ext), shown_ext(output_ext)));
    reporter.status(QStringLiteral("🎬 视频转换中..."), 30);
    reporter.log(QStringLiteral("🔧 使用FFmpeg进行转换..."));

    std::optional<QString> error;
    try {
        error = transcode_with_ffmpeg(input_path, output_path, quality, reporter, cancel, options);
    } catch (const Stalled&) {
        throw Failure(QStringLiteral("转换超时"));
    } catch (const Cancelled&) {
        throw;
    } catch (const OutputKept&) {
        throw;
    } catch (...) {
        error = current_exception_text();
    }
    if (!error) {
        // Looked at after the run, so the check never delays ffmpeg's start.
        if (const auto size = probe_frame_size(input_path); size && has_odd_side(*size))
            reporter.log(even_crop_line(*size));
        reporter.log(QStringLiteral("✅ 视频转换完成"));
        reporter.status(QStringLiteral("转换完成"), 100);
        reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                     QStringLiteral("视频转换完成!"));
        return;
    }
    reporter.log(QStringLiteral("⚠️ FFmpeg转换失败，尝试OpenCV备选方案: ") + *error);
    _convert_video_opencv(input_path, output_path, reporter, cancel, options.existing_output);
}

void _convert_video_opencv(const QString& input_path, const QString& output_path,
                           Reporter& reporter, const CancelToken& cancel, Existing existing) {
    reporter.status(QStringLiteral("使用OpenCV转换..."), 50);
    try {
        cv::VideoCapture cap;
        if (!open_video_file(cap, input_path))
            throw Failure(QStringLiteral("无法打开输入视频"));
        const int fps = static_cast<int>(cap.get(cv::CAP_PROP_FPS));
        const cv::Size size(static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH)),
                            static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT)));
        if (has_odd_side(size))
            reporter.log(even_crop_line(size));

        const QString ext = extension_of(output_path).toLower();
        if (!ext.isEmpty() && !video_extensions().contains(ext))
            throw Failure(QStringLiteral("%1 不是视频格式").arg(ext));
        AtomicOutput out(output_path, QStringLiteral(".mp4"));
        // FFmpeg's writer alone: it picks the container by the name's extension, where other
        // back-ends would take "frame.png" for a picture sequence or refuse nothing.
        cv::VideoWriter writer(video_file_name(out.temp_path()), cv::CAP_FFMPEG,
                               cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps,
                               even_frame_size(size));
        if (!writer.isOpened())
            throw Failure(QStringLiteral("无法创建输出视频"));
        const int total_frames = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_COUNT));

        int frame_count = 0;
        const TimeLeft clock;
        cv::Mat frame;
        while (cap.read(frame)) {
            cancel.throw_if_cancelled();
            writer.write(crop_to_even(frame));
            ++frame_count;
            if (const auto progress = fallback_progress(frame_count, total_frames)) {
                reporter.status(QStringLiteral("转换帧: %1/%2").arg(frame_count).arg(total_frames) +
                                    clock.suffix(static_cast<double>(frame_count) / total_frames),
                                *progress);
            }
        }
        cap.release();
        writer.release();
        if (frame_count == 0)
            throw Failure(QStringLiteral("输入视频中没有可读的帧"));
        if (!reads_back_as_video(out.temp_path()))
            throw Failure(QStringLiteral("写出的文件无法作为视频读回: %1").arg(output_path));
        out.commit(&cancel, existing);
    } catch (const Cancelled&) {
        throw;
    } catch (const OutputKept&) {
        throw;
    } catch (...) {
        throw Failure(QStringLiteral("OpenCV转换失败: ") + current_exception_text());
    }
    reporter.log(QStringLiteral("✅ OpenCV视频转换完成"));
    reporter.status(QStringLiteral("转换完成"), 100);
    reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"), QStringLiteral("视频转换完成!"));
}

}  // namespace corvanta
