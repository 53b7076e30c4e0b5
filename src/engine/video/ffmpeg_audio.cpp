#include "engine/video/ffmpeg_audio.h"

#include "engine/core/failure.h"
#include "engine/media/process.h"

namespace corvanta {

namespace {

const QString kFfmpeg = QStringLiteral("ffmpeg");

// "-v error" keeps ffmpeg silent on success but lets it say why it failed: the "⚠️" lines end
// in its own reason.
QStringList overwrite_errors_only() {
    return {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
}

// For runs that work through a whole file: ffmpeg reports how far it has got on its standard
// output, whatever "-v" says, so the time-out counts from its last report and a long film that
// keeps moving is never cut off, while a stalled run is.
ProcessResult run_ffmpeg(const QStringList& args, std::chrono::milliseconds timeout,
                         const CancelToken& cancel, bool stall = false) {
    ProcessOptions options;
    options.timeout = timeout;
    options.timeout_is_stall = stall;
    options.cancel = &cancel;
    QStringList all = args;
    if (stall)
        all += {QStringLiteral("-progress"), QStringLiteral("pipe:1")};
    ProcessResult result = run_process(kFfmpeg, all, options);
    if (result.status == ProcessResult::Status::Cancelled)
        throw Cancelled();
    return result;
}

// ffmpeg ends its diagnostics with a newline; the log line should not.
QString stderr_text(const ProcessResult& r) {
    QString text = r.std_err;
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// What ffmpeg said, or, when it said nothing, at least how it ended.
QString failure_reason(const ProcessResult& r) {
    const QString text = stderr_text(r);
    return text.isEmpty() ? QStringLiteral("FFmpeg 退出码 %1").arg(r.exit_code) : text;
}

struct RunTexts {
    QString start, ok, failed, timed_out, error;
};

enum class OnStall { GiveUp, Fail };

bool run_and_report(const QStringList& args, std::chrono::milliseconds timeout,
                    const RunTexts& texts, OnStall on_stall, Reporter& reporter,
                    const CancelToken& cancel) {
    reporter.log(texts.start);
    const ProcessResult r = run_ffmpeg(args, timeout, cancel, true);
    switch (r.status) {
        case ProcessResult::Status::Finished:
            if (r.exit_code == 0) {
                reporter.log(texts.ok);
                return true;
            }
            reporter.log(texts.failed.arg(failure_reason(r)));
            return false;
        case ProcessResult::Status::TimedOut:
            if (on_stall == OnStall::Fail)
                throw Failure(texts.timed_out.section(u' ', 1));  // the job adds its "❌"
            reporter.log(texts.timed_out);
            return false;
        default:
            reporter.log(texts.error.arg(r.error));
            return false;
    }
}

}  // namespace

QStringList ffmpeg_version_args() {
    return {QStringLiteral("-version")};
}

QStringList extract_audio_args(const QString& input_path, const QString& output_path) {
    return QStringList{QStringLiteral("-i"),   ffmpeg_file_arg(input_path),
                       QStringLiteral("-vn"),  QStringLiteral("-acodec"),
                       QStringLiteral("copy"), ffmpeg_file_arg(output_path)} +
           overwrite_errors_only();
}

QStringList merge_audio_video_args(const QString& video_path, const QString& audio_path,
                                   const QString& output_path) {
    return QStringList{QStringLiteral("-i"),        ffmpeg_file_arg(video_path),
                       QStringLiteral("-i"),        ffmpeg_file_arg(audio_path),
                       QStringLiteral("-c:v"),      QStringLiteral("copy"),
                       QStringLiteral("-c:a"),      QStringLiteral("aac"),
                       QStringLiteral("-strict"),   QStringLiteral("experimental"),
                       QStringLiteral("-shortest"), ffmpeg_file_arg(output_path)} +
           overwrite_errors_only();
}

bool check_ffmpeg(const CancelToken& cancel, const FfmpegTimeouts& timeouts) {
    const ProcessResult r = run_ffmpeg(ffmpeg_version_args(), timeouts.probe, cancel);
    switch (r.status) {
        case ProcessResult::Status::Finished:
            return r.exit_code == 0;
        case ProcessResult::Status::FailedToStart:
            throw Failure(r.error);
        default:  // not found, timed out
            return false;
    }
}

bool extract_audio(const QString& input_path, const QString& output_path, Reporter& reporter,
                   const CancelToken& cancel, const FfmpegTimeouts& timeouts) {
    static const RunTexts texts{QStringLiteral("🎵 正在提取音频..."),
                                QStringLiteral("✅ 音频提取完成"),
                                QStringLiteral("⚠️ 音频提取失败: %1"),
                                QStringLiteral("⚠️ 音频提取超时"),
                                QStringLiteral("⚠️ 音频提取异常: %1")};
    return run_and_report(extract_audio_args(input_path, output_path), timeouts.extract, texts,
                          OnStall::GiveUp, reporter, cancel);
}

bool merge_audio_video(const QString& video_path, const QString& audio_path,
                       const QString& output_path, Reporter& reporter, const CancelToken& cancel,
                       const FfmpegTimeouts& timeouts) {
    static const RunTexts texts{QStringLiteral("🎵 正在合并音频和视频..."),
                                QStringLiteral("✅ 音频视频合并完成"),
                                QStringLiteral("⚠️ 音频视频合并失败: %1"),
                                QStringLiteral("⚠️ 音频视频合并超时"),
                                QStringLiteral("⚠️ 音频视频合并异常: %1")};
    // A stalled merge is no merge that failed on its own: it fails the job rather than handing
    // over the silent video, which would then pass for the finished result.
    return run_and_report(merge_audio_video_args(video_path, audio_path, output_path),
                          timeouts.merge, texts, OnStall::Fail, reporter, cancel);
}

}  // namespace corvanta
