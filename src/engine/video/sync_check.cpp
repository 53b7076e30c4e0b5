// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/sync_check.h"

#include <cmath>

namespace corvanta {

// Compares the audio and video lengths of a merged file and logs a line, with both to the
// millisecond, when they drift apart.
QString sync_mismatch_line(const StreamDurations& durations) {
    return QStringLiteral("⚠️ 音视频时长不一致: 视频 %1 秒，音频 %2 秒")
        .arg(durations.video, 0, 'f', 3)
        .arg(durations.audio, 0, 'f', 3);
}

void check_merged_sync(const QString& output_path, double source_fps, Reporter& reporter,
                       const CancelToken& cancel, std::chrono::milliseconds timeout) {
    // Without both durations there is nothing to compare, so the check ends silently.
    const auto durations = probe_stream_durations(output_path, cancel, timeout);
    if (!durations)
        return;
    // A source without a rate was written at 30 frames a second.
    const double frame_period = 1.0 / (source_fps > 0.0 ? source_fps : 30.0);
    // At 25 FPS the period is 0.04 s: a gap of 0.03 s passes, 0.05 s is logged.
    if (std::abs(durations->video - durations->audio) > frame_period)
        reporter.log(sync_mismatch_line(*durations));
}

}  // namespace corvanta
