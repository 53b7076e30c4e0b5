// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "engine/video/interpolation/global_motion.h"
#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// The dense flow from the first frame to the second, by DIS (OpenCV's dense inverse search) on
// the grey pictures of the motion grid (half-size by default), on that grid, and the whole
// picture's shift in pixels when it moves as one.
struct DenseFlow {
    MotionField forward;
    std::optional<cv::Vec2f> shift;
};

// `seed` is DIS's start in half-grid cells (see flow_seed), or empty; then DIS starts from the
// picture's shift when that is at least a cell long (a shorter one it finds alone).
DenseFlow dense_flow(const GridMap& half0, const GridMap& half1, const cv::Mat& seed,
                     const GlobalMotion& global, cv::Size full, const Tuning& tuning);

// The picture's shift as DIS measured it where the picture moves with it: the median flow of
// the cells within a cell of the correlation's shift `base` (both in half-grid cells), away from
// the edges; `base` when under a quarter of the cells agree.
cv::Vec2f measured_shift(const cv::Mat& flow_cells, cv::Vec2f base, const Tuning& tuning);

// The backward flow from the forward one: the forward flow carried all the way to the second
// frame, reversed. A cell that nothing reached (background the first frame did not show) takes
// the forward flow read in place, reversed.
MotionField reversed(const MotionField& forward, const Tuning& tuning);

// How well each cell of a flow matches where it leads, 0 to 1: grey `from` and `to` on the
// flow's grid.
cv::Mat fit_of(const cv::Mat& from, const cv::Mat& to, const MotionField& flow,
               const Tuning& tuning);

}  // namespace corvanta::interp
