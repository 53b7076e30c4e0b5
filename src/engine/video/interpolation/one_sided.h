// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/video/interpolation/choice.h"
#include "engine/video/interpolation/pair_motion.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// The grey difference of the 3 × 3 cells around p in a and around q in b (bilinear), averaged;
// infinite where either reaches beyond the border, which only repeats the edge.
float patch_difference(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q);

// The least patch_difference between what `a` shows around p and the patches of `b` within
// `reach` whole cells of q (at most 8), infinite when none lies inside; it stops at the first
// under `enough`.
float least_difference(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q, int reach,
                       float enough);

// Where no motion matches the two frames at t, one of them may show something the other does
// not show anywhere near: a thing that is there in one frame only (a flash of text, a damaged
// band, a glitch) or background a thing has just uncovered. When what the first frame shows
// there is found nowhere near in the second and its flow leads nowhere that fits, while what
// the second shows is found near by in the first, the second is taken alone, and the other way
// round: the blend of both would show half of what is in one frame only. Answers the second
// frame's share at every full-size pixel, t where the plain blend stands; empty where it stands
// everywhere.
cv::Mat one_sided_weights(const PairMotion& motion, const Choice& choice, float t,
                          const Tuning& tuning);

}  // namespace corvanta::interp
