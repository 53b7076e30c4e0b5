// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/video/interpolation/pair_motion.h"

namespace corvanta::interp {

// The motion through each cell of the motion grid at time t, carried there by both frames'
// pixels. The flows are known where things are in the frames, not where they are at t, so
// every cell of both frames is carried to its place at t and leaves its motion there, weighted
// by its fit; the nearer frame counts for more. A moving object then takes its own motion
// along, and the background it uncovers keeps the background's, from the frame that shows it.
// Carried on the coarse grid and brought up to the motion grid bilinearly, as sums of weighted
// motion (x, y, in pixels) and of weights scaled up together, so that their ratio stays a
// weighted mean: CV_32FC3 on the motion grid.
cv::Mat carried_sums(const PairMotion& motion, float t);

}  // namespace corvanta::interp
