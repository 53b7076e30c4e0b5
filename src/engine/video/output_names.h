// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "engine/video/video_job.h"

namespace corvanta {

// Names that say what a video job made, for the window's queue and the command line alike:
// "_x2" for a multiple, "_60fps" (or "_59.94fps") for a target rate, "_slowmo4" for slow motion.
QString video_output_suffix(const VideoJobSettings& settings);
// Whether a stem already ends the way one of those names (or the window's "_enhanced") does.
bool is_video_output_stem(const QString& stem);
// The container that takes the codec's stream as it is: .mov for ProRes, .mkv for FFV1,
// .mp4 otherwise.
QString video_output_extension(const EncoderSettings& encoder);
// A rate as a name shows it: "60", "59.94", "23.976".
QString rate_text(double fps);
// The value of {factor} or {fps} in a name template; {fps} without a target rate is the rate
// the output will have, from the source's own (empty when it cannot be read).
QString video_name_field(const VideoJobSettings& settings, const QString& input,
                         const QString& field);

}  // namespace corvanta
