// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/media/frame_io.h"
#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// How much a sample at p counts by how far inside the picture it is: fully from the edge pixels
// inwards, nothing from `ramp` pixels beyond them, a ramp between, so that where a sample leaves
// the picture no hard step shows.
float inside_weight(cv::Vec2f p, float last_x, float last_y, float ramp);

// The in-between frame at t: both frames sampled bilinearly where the chosen motion (on the half
// grid, brought up to full size) says the scene at each pixel was and will be, and blended per
// pixel by weights composed once: the second frame's share (`shares`, t where empty), times how
// far inside its frame each sample is, scaled to add up to one. A sample from beyond the border
// is only the edge pixel repeated, so where one frame shows the point and the other does not,
// the one that shows it is taken alone. 8-bit or 16-bit B, G, R.
Frame warp_and_blend(const Frame& img0, const Frame& img1, const MotionField& chosen,
                     const cv::Mat& shares, double t, const Tuning& tuning);

}  // namespace corvanta::interp
