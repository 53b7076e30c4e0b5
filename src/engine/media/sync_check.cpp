// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/sync_check.h"

#include <cmath>

#include "engine/media/av_util.h"

namespace corvanta {

namespace {

// The first video and the first audio stream's durations as the container states them (an MP4
// track's header), read in process: a child process for two numbers would cost more than the
// check itself.
// None when the container states no duration per stream (Matroska).
std::optional<StreamDurations> stated_durations(const QString& path) {
    const AvInput input = open_media_input(path);
    if (!input)
        return std::nullopt;
    std::optional<double> video;
    std::optional<double> audio;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0)
            continue;
        const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !video &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = seconds;
        else if (type == AVMEDIA_TYPE_AUDIO && !audio)
            audio = seconds;
    }
    if (!video || !audio)
        return std::nullopt;
    return StreamDurations{*video, *audio};
}

}  // namespace

QString sync_mismatch_line(const StreamDurations& durations) {
    return QStringLiteral("⚠️ 音视频时长不一致: 视频 %1 秒，音频 %2 秒")
        .arg(durations.video, 0, 'f', 3)
        .arg(durations.audio, 0, 'f', 3);
}

void check_merged_sync(const QString& output_path, double source_fps, Reporter& reporter) {
    const auto durations = stated_durations(output_path);
    if (!durations)
        return;
    // A source without a rate was written at 30 frames a second.
    const double frame_period = 1.0 / (source_fps > 0.0 ? source_fps : 30.0);
    if (std::abs(durations->video - durations->audio) > frame_period)
        reporter.log(sync_mismatch_line(*durations));
}

}  // namespace corvanta
