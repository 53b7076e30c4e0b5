// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "engine/media/frame_io.h"
#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// The motion of one pair, worked out once for all its in-between frames.
struct PairMotion {
    cv::Size full;
    // The grid the flow is worked out on: the half grid, or the full one for small frames, and
    // the grid half its size again, on which the per-t matching runs.
    Grid grid = Grid::Half;
    Grid coarse() const { return coarser(grid); }
    MotionField forward;   // img0 → img1 on the motion grid, by DIS
    MotionField backward;  // img1 → img0 on the motion grid, the forward flow reversed
    // The same two on the coarse grid, with how well each cell matches where its flow leads,
    // 0 to 1: a flow that lost track of something (too fast for it, or gone behind something
    // else) says so by a low fit there. Only the carried motion and the one-sided weights read
    // these; they only have to tell where something else arrived by t, for which a cell of
    // four pixels is fine enough.
    MotionField forward_coarse;
    MotionField backward_coarse;
    GridMap forward_fit;
    GridMap backward_fit;
    // The two frames in grey (8-bit) on the coarse grid, on which each in-between frame checks
    // which of its candidate motions matches the two frames best.
    GridMap grey0;
    GridMap grey1;
    // The whole picture's shift from img0 to img1 in pixels, when the picture moves as one (a
    // pan, a scroll): one of the candidate motions and the border's prior.
    std::optional<cv::Vec2f> shift;
};

// The grey picture the motion is found on, 8-bit whatever the frame's depth: DIS and the
// matching thresholds work in 8-bit levels, and the top 8 bits hold all the motion there is.
cv::Mat grey_of(const Frame& frame);

// Global motion, the flow's seed, dense flow, its reversal and the fits, for one pair.
PairMotion estimate_motion(const Frame& img0, const Frame& img1, const Tuning& tuning = {});

}  // namespace corvanta::interp
