// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"

namespace corvanta {

// What a file's streams are, read in process through the demuxer the jobs read with (no ffprobe
// child: a job runs with neither ffmpeg nor ffprobe installed). When the file cannot be opened
// the answer is none (or, for the input facts, unreadable with FFmpeg's words) and the caller
// carries on without it. The cancel token and the time-out stay for the callers' sake; an open
// of a plain file needs neither. The parsers of ffprobe's "key=value" output remain for the
// tests and tools that still read it.

struct FrameRates {
    double nominal = 0.0;  // r_frame_rate: the rate the timestamps are laid out on
    double average = 0.0;  // avg_frame_rate: frames over duration
};

struct StreamDurations {
    double video = 0.0;  // seconds
    double audio = 0.0;
};

// "24000/1001", "25/1" or "25"; none for "0/0", "N/A" and the like.
std::optional<double> parse_rate(const QString& text);
// ffprobe's "key=value" lines for the first video stream.
std::optional<FrameRates> parse_frame_rates(const QString& output);
// ffprobe's "key=value" lines for every stream; none unless both a video and an audio
// duration are there.
std::optional<StreamDurations> parse_stream_durations(const QString& output);


// What a job needs to know of its input before it starts, from one look at its header.
struct VideoInputFacts {
    bool readable = false;  // the demuxer opened the file and found its streams
    QString error;          // its error lines when it could not
    QString format;         // the container's names ("mov,mp4,m4a,3gp,3g2,mj2", "png_pipe")
    bool has_video = false;
    int width = 0;  // of the first video stream
    int height = 0;
    qint64 frames = 0;      // its frame count as the header gives it; 0 when it gives none
    double duration = 0.0;  // the container's, in seconds; 0 when unknown
    // The first video stream's colour tags as FFmpeg names them ("bt2020", "smpte2084",
    // "bt2020nc", "tv"); empty where the file leaves them unset.
    QString color_primaries;
    QString color_transfer;
    QString color_space;
    QString color_range;
    QString pixel_format;  // "yuv420p", "yuv420p10le", …
    int audio_streams = 0;
    // In stream order: "subrip", "ass", "mov_text", "hdmv_pgs_subtitle".
    QStringList subtitle_codecs;
};
VideoInputFacts parse_video_input(int exit_code, const QString& output, const QString& errors);
// Never none now; the optional stays for the callers that carry on without facts.
std::optional<VideoInputFacts> probe_video_input(const QString& path, const CancelToken& cancel,
                                                 std::chrono::milliseconds timeout);
// Why the file cannot be converted as a video, naming it and the cause in Chinese; none when
// it can ("没有视频流", "文件头损坏 (moov atom not found)", "尺寸过小: 1×1", a picture under a
// video's name).
std::optional<QString> video_input_refusal(const VideoInputFacts& facts, const QString& name);

// Containers round: a constant-rate file's two rates agree to far better than this.
inline constexpr double kVariableRateTolerance = 0.005;
bool is_variable_rate(const FrameRates& rates);

// The first video stream's two rates; none when the file cannot be opened or gives none.
std::optional<FrameRates> probe_frame_rates(const QString& path, const CancelToken& cancel,
                                            std::chrono::milliseconds timeout);
// Whether the file has an audio stream; none when the file cannot be opened.
std::optional<bool> probe_has_audio(const QString& path, const CancelToken& cancel,
                                    std::chrono::milliseconds timeout);
std::optional<StreamDurations> probe_stream_durations(const QString& path,
                                                      const CancelToken& cancel,
                                                      std::chrono::milliseconds timeout);

}  // namespace corvanta
