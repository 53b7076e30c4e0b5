// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <opencv2/core.hpp>

#include "engine/media/encoder_settings.h"

namespace corvanta {

// What an encoder takes at most and at least, as its library enforces it when it opens; zero
// for no limit.
struct EncoderLimits {
    int min_width = 0;
    int min_height = 0;
    double max_fps = 0.0;
};
EncoderLimits encoder_limits(VideoCodec codec);

// Refuses, before anything runs, a job the encoder would refuse only once it had started
// (SVT-AV1 stops at 240 FPS and below 64×64, x265 below 16×16), with the limit and what to do
// instead. `size` is the source's picture, `fps` the output's rate. The reason in
// Chinese, or an empty text.
QString check_encoder_limits(VideoCodec codec, cv::Size size, double fps);

// The line for a picture written smaller than its source because the encoder's pixel format
// needs even sides: what was cut and which encoder needs it. Empty when nothing was cut.
QString encoder_crop_line(cv::Size source, cv::Size written, VideoCodec codec);

}  // namespace corvanta
