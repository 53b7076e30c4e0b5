#include "engine/video/ffmpeg_audio.h"

#include "engine/core/failure.h"
#include "engine/media/process.h"

namespace corvanta {

namespace {

const QString kFfmpeg = QStringLiteral("ffmpeg");

QStringList quiet_overwrite() {
    return {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("quiet")};
}

ProcessResult run_ffmpeg(const QStringList& args, std::chrono::milliseconds timeout,
                         const CancelToken& cancel) {
    ProcessOptions options;
    options.timeout = timeout;
    options.cancel = &cancel;
    ProcessResult result = run_process(kFfmpeg, args, options);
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

bool run_and_report(const QStringList& args, std::chrono::milliseconds timeout,
                    const RunTexts& texts, Reporter& reporter, const CancelToken& cancel) {
    reporter.log(texts.start);
    const ProcessResult r = run_ffmpeg(args, timeout, cancel);
    switch (r.status) {
        case ProcessResult::Status::Finished:
            if (r.exit_code == 0) {
                reporter.log(texts.ok);
                return true;
            }
            reporter.log(texts.failed.arg(failure_reason(r)));
            return false;
        case ProcessResult::Status::TimedOut:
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
           quiet_overwrite();
}

QStringList merge_audio_video_args(const QString& video_path, const QString& audio_path,
                                   const QString& output_path) {
    return QStringList{QStringLiteral("-i"),        ffmpeg_file_arg(video_path),
                       QStringLiteral("-i"),        ffmpeg_file_arg(audio_path),
                       QStringLiteral("-c:v"),      QStringLiteral("copy"),
                       QStringLiteral("-c:a"),      QStringLiteral("aac"),
                       QStringLiteral("-strict"),   QStringLiteral("experimental"),
                       QStringLiteral("-shortest"), ffmpeg_file_arg(output_path)} +
           quiet_overwrite();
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
                          reporter, cancel);
}

bool merge_audio_video(const QString& video_path, const QString& audio_path,
                       const QString& output_path, Reporter& reporter, const CancelToken& cancel,
                       const FfmpegTimeouts& timeouts) {
    static const RunTexts texts{QStringLiteral("🎵 正在合并音频和视频..."),
                                QStringLiteral("✅ 音频视频合并完成"),
                                QStringLiteral("⚠️ 音频视频合并失败: %1"),
                                QStringLiteral("⚠️ 音频视频合并超时"),
                                QStringLiteral("⚠️ 音频视频合并异常: %1")};
    return run_and_report(merge_audio_video_args(video_path, audio_path, output_path),
                          timeouts.merge, texts, reporter, cancel);
}

}  // namespace corvanta
