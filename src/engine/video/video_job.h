// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once


#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/partial_input.h"
#include "engine/platform/temp_files.h"
#include "engine/media/encoder_settings.h"
#include "engine/video/time_range.h"

namespace corvanta {

// Everything the video job needs, read once on the UI thread when it starts.
struct VideoJobSettings {
    QString input_path;
    QString output_path;
    int interpolation_factor = 4;                // 2, 4, 8 or 14
    int enhancement_level = 2;                   // 0 skips the enhancement; 1-3 are the same
    QString method = QStringLiteral("optical");  // "optical" or "linear"
    // Pairs interpolated side by side; 0 means one per core.
    int parallel_pairs = 0;
    // The command line writes a picture sequence into a folder it is given; the window refuses
    // a folder, as it always asks for a file.
    bool folder_is_sequence = false;
    // The command line's other ways to time the frames (the window has only the multiples):
    // a rate of its own, > 0, each frame made at its exact time, the sound kept in step;
    double target_fps = 0.0;
    // or the multiple's frames at the source's rate, a clip `interpolation_factor` times
    // longer, without sound.
    bool slow_motion = false;
    // The encoder of the written video, and what becomes of the source's sound.
    EncoderSettings encoder;
    AudioMode audio = AudioMode::Copy;
    // Keep: a file found at the output when the video is ready stays; the job ends skipped.
    // (A picture sequence's frames are always written.)
    Existing existing_output = Existing::Replace;
    // A source read only in part (cut short, still downloading, damaged) fails the job and
    // keeps the old output, unless the user keeps what was readable (--salvage) or is asked.
    PartialInput partial = PartialInput::Refuse;
    // A part of a film: only these frames, as a run over the whole film makes them, without
    // the sound, and with a record of how they were made (film_parts.h) for the join.
    std::optional<TimeRange> range;
};

// The whole video job: reports its log lines, statuses and its closing box ("成功" or "错误")
// through `reporter`, and returns how it ended. It never posts the end effect on the buttons:
// that belongs to whoever started it. A numbered pattern such as "frames/%06d.png" (or a folder,
// with folder_is_sequence) receives a lossless picture sequence instead of a video.
JobOutcome process_video(const VideoJobSettings& settings, Reporter& reporter,
                         const CancelToken& cancel);

}  // namespace corvanta
