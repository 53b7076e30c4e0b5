// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/media_probe.h"
#include "engine/platform/temp_files.h"

namespace corvanta {

// The two ffmpeg settings a quality preset stands for.
struct VideoQuality {
    QString crf;
    QString preset;
};
// "high" and "medium" have their own rows; anything else is "low".
VideoQuality video_quality_for(const QString& quality);

// The transcode command line, program name first: H.264 + AAC at the preset (VP9 + Opus into
// WebM, which takes nothing else), the paths as file: URLs, and "-y -v error" after the
// output, so a failure carries ffmpeg's reason.
// Given the source's facts, it also keeps what the source carries besides its first picture
// and sound, where the output's container (by the extension, any case) can take it: every
// audio stream, the subtitles (as text the container knows; pictures as subtitles only into
// MKV), the colour tags, and ten bits a sample for a ten-bit (HDR) source.
QStringList transcode_arguments(const QString& input_path, const QString& output_path,
                                const QString& quality,
                                const std::optional<VideoInputFacts>& source = std::nullopt);
// The items of that which keep those streams and tags: maps, subtitle codecs, colour options.
QStringList kept_stream_arguments(const VideoInputFacts& source, const QString& output_extension);
// The log lines for what of the source the output's container cannot take ("⚠️ FLV
// 文件只能装一条音轨，…", "⚠️ AVI 文件不能装这 2 条字幕，已略去"); none when
// everything goes.
QStringList left_out_lines(const VideoInputFacts& source, const QString& output_path);

// What we add to it so ffmpeg tells us how far it has got, on its standard output.
QStringList progress_arguments();

// How long the input runs, from its frame count and rate; none when that cannot be told, in
// which case the conversion runs without a percentage.
std::optional<qint64> probe_duration_us(const QString& input_path);

// Whether the fallback's frame loop posts a status after `frame_count` frames, and with which
// progress: one every max(1, total / 100) frames, 50 to 90, never past 90.
std::optional<double> fallback_progress(int frame_count, int total_frames);

struct VideoConvertOptions {
    // ffmpeg is given up on after this long without a word of progress (not after this long in
    // all), so a long film that keeps moving is never cut off.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(300)};
};

// Transcodes through ffmpeg, or frame by frame through OpenCV when ffmpeg fails for any reason
// but a stall. Writes beside the output and renames on success; reports its own success line,
// status and box. Throws Failure ("转换超时" or "OpenCV转换失败: …"), OutputKept, or Cancelled.
// Keep: a file that is at the output when the result is ready stays, and the conversion ends
// with OutputKept (a batch that skips existing outputs).
void _convert_video_file(const QString& input_path, const QString& output_path,
                         const QString& input_ext, const QString& output_ext,
                         const QString& quality, Reporter& reporter, const CancelToken& cancel,
                         Existing existing = Existing::Replace,
                         const VideoConvertOptions& options = {});

// Whether a conversion that wrote `frames` frames (or, without a count, `seconds`) came out
// shorter than its input's header says, and the line that says so ("输出比文件头所说的短: …").
struct ShortOutput {
    bool is_short = false;
    QString text;
};
ShortOutput short_of_header(const std::optional<VideoInputFacts>& facts, qint64 frames,
                            double seconds);

// The fallback: picture only, "mp4v" at the source's rate truncated to an integer. The source's
// facts, where the caller has them, say whether sound is lost; without them ffprobe is asked.
void _convert_video_opencv(const QString& input_path, const QString& output_path,
                           Reporter& reporter, const CancelToken& cancel,
                           Existing existing = Existing::Replace,
                           const std::optional<VideoInputFacts>& source = std::nullopt);

}  // namespace corvanta
