// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/partial_input.h"
#include "engine/video/frame_sink.h"
#include "engine/video/interpolation.h"
#include "engine/video/time_range.h"

namespace corvanta {

struct StreamSettings {
    int factor = 4;
    // A rate of its own instead of the multiple (frames per second, > 0): each output frame is
    // made at its exact time between its two source frames, and the video lasts as long as the
    // source. 0 means the multiple.
    double target_fps = 0.0;
    // The multiple's frames written at the source's own rate: a clip `factor` times longer.
    bool slow_motion = false;
    InterpolationMethod method = InterpolationMethod::Optical;
    bool enhance = true;
    // Pairs worked on side by side; 0 means one per core (at least two).
    int parallel_pairs = 0;
    // Only this stretch is written, each frame as a run over the whole film makes it, with the
    // film's own times; the few frames before it are read for the cut finder's recent motion.
    std::optional<TimeRange> range;
};

struct StreamCounts {
    int source_frames = 0;    // decoded
    int reported_frames = 0;  // the container's count, 0 or less for none
    int output_frames = 0;
    double source_fps = 0.0;  // as the container reports it, 0 for none
    double output_fps = 0.0;  // what the sink was opened with
    // How long the source's frames last, first to the end of the last, in seconds, as the
    // output should show them (k times as long in slow motion).
    double source_duration = 0.0;

    double header_duration = 0.0;  // the container's, in the same terms; 0 when unknown
    int damaged_pictures = 0;      // packets and pictures the decoder reported as damaged
    int stretch = 1;  // how many times longer the output shows the source (slow motion)

    // The video ended before its container said it would: a truncated or damaged file. By time
    // where the container gives one (a file with dropped-frame slots counts them as frames);
    // otherwise by count, one frame short being within what containers that estimate their
    // count from the duration get wrong.
    bool ended_early() const {
        if (header_duration > 0.0 && source_duration > 0.0) {
            const double frame = stretch / (source_fps > 0.0 ? source_fps : 30.0);
            return source_duration + 1.5 * frame < header_duration;
        }
        return reported_frames > 0 && source_frames + 1 < reported_frames;
    }
};

// What was read against what the source declares, for the partial-input rule.
ReadTally read_tally(const StreamCounts& counts);

// Reads, interpolates, enhances and writes a video as one stream: a reader thread decodes ahead,
// neighbouring pairs are interpolated side by side, and this thread puts their frames out in
// order, so memory stays at a handful of frames whatever the length. Logs the stage lines of
// reading, interpolation, enhancement and writing, and one rising progress over the whole.
// Throws Failure ("无法打开视频文件: …", "无法提取视频帧", "无法创建视频文件", …) or Cancelled.
StreamCounts stream_video(const QString& input_path, FrameSink& sink,
                          const StreamSettings& settings, Reporter& reporter,
                          const CancelToken& cancel);

// The warning that ends a job whose video ended before its container's count.
QString ended_early_line(int decoded_frames, int reported_frames);

QString enhancement_progress_line(int index, int total_frames);
QString enhancement_progress_status(int index, int total_frames);
// The status of each frame written while enhancing: "💎 增强中... i/N · 💾 保存视频中".
QString enhance_and_save_status(int index, int total_frames);
// Enhancement reports about twenty times: every max(1, total // 20) frames, frame 0 included.
int enhancement_report_step(int total_frames);

}  // namespace corvanta
