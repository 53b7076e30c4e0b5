#pragma once

#include <chrono>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// How long each ffmpeg run may take before it is killed; tests shorten them. The extraction and
// the merge count from ffmpeg's last progress report, not from its start.
struct FfmpegTimeouts {
    std::chrono::milliseconds probe{10'000};
    std::chrono::milliseconds extract{120'000};
    std::chrono::milliseconds merge{180'000};
};

// The argument vectors after the program name. Media paths go through ffmpeg_file_arg, so a
// name that looks like an option or a protocol can only mean that local file.
QStringList ffmpeg_version_args();
QStringList extract_audio_args(const QString& input_path, const QString& output_path);
QStringList merge_audio_video_args(const QString& video_path, const QString& audio_path,
                                   const QString& output_path);

// True when "ffmpeg -version" ran and exited with status 0; false when it is missing or timed
// out. A program that is found but cannot be started throws Failure; a stop throws Cancelled.
bool check_ffmpeg(const CancelToken& cancel, const FfmpegTimeouts& timeouts = {});

// Copies the source's audio stream unchanged; false (after a "⚠️" line) on any failure,
// a stall included.
bool extract_audio(const QString& input_path, const QString& output_path, Reporter& reporter,
                   const CancelToken& cancel, const FfmpegTimeouts& timeouts = {});

// The new picture with the extracted audio encoded as AAC; false (after a "⚠️" line with
// ffmpeg's reason) when ffmpeg failed on its own. A stall throws Failure ("⚠️ 音频视频合并超时"),
// a stop throws Cancelled.
bool merge_audio_video(const QString& video_path, const QString& audio_path,
                       const QString& output_path, Reporter& reporter, const CancelToken& cancel,
                       const FfmpegTimeouts& timeouts = {});

}  // namespace corvanta
