// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// One peak of the phase correlation of two pictures: a shift in cells of their grid (the second
// picture at x + shift shows what the first shows at x), placed at the weighted centre of the
// 5 × 5 cells around it (`shift`) and of the 3 × 3 (`narrow`), their sum (up to 1 for a
// picture that moves as one) and its own cell's value.
struct Peak {
    cv::Vec2f shift;
    cv::Vec2f narrow;
    double response = 0.0;
    float top = 0.0f;
};

// The strongest peaks of the phase correlation of two grey pictures of one size (the surface
// cv::phaseCorrelate makes, with its window): the first is the one with the highest single
// cell, the picture's shift as cv::phaseCorrelate finds it; the others follow by their sums, at
// most `most` in all, none with a sum under `weakest`.
std::vector<Peak> correlation_peaks(const cv::Mat& grey0, const cv::Mat& grey1, size_t most,
                                    double weakest);

// How badly a shift (in cells of the motion grid) matches two grey pictures on the grid below
// it around each cell: the grey difference averaged over a shift_window square of their cells.
cv::Mat shift_error(const GridMap& quarter0, const GridMap& quarter1, cv::Vec2f shift,
                    cv::Vec2f half_to_quarter, const Tuning& tuning);

// The whole picture's motion between two frames, in cells of the motion grid (that of `half0`): its
// shift when it moves as one (a pan, a scroll; zero otherwise) and the shifts of things that may
// move their own way over it.
struct GlobalMotion {
    cv::Vec2f base{0.0f, 0.0f};
    std::vector<cv::Vec2f> others;
};

GlobalMotion global_motion(const GridMap& half0, const GridMap& half1, const GridMap& quarter0,
                           const GridMap& quarter1, cv::Size full, const Tuning& tuning);

}  // namespace corvanta::interp
