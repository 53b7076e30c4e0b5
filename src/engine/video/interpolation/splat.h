// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/video/interpolation/motion_field.h"

namespace corvanta::interp {

// Sums of carried motion on a grid of `size`: the weighted motion (x, y) and the weight of each
// cell, with one cell of margin on every side, so that the cells around any landing point
// inside the grid exist without a check.
cv::Mat padded_sums(cv::Size size);
// The cells of those sums without the margin.
cv::Mat inside(const cv::Mat& padded);

// Carries motion along a flow: every cell of `flow` is moved to where `share` of its motion
// takes it, and there leaves that motion (times `sign`) with weight `trust` times its fit (1
// without a fit map) on the four cells around the landing point, bilinearly shared, into
// `padded` (see padded_sums, on the flow's own grid). The motion left behind stays in pixels.
void splat(const MotionField& flow, const cv::Mat* fit, float share, float sign, float trust,
           cv::Mat& padded);

}  // namespace corvanta::interp
