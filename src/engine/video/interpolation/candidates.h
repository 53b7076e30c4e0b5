// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/pair_motion.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// Where the scene at (x, y) and time t was in the first frame, back along the motion m by t,
// and where it will be in the second, on by s = 1 − t.
inline void sample_points(float fx, float fy, cv::Vec2f m, float t, float s, cv::Vec2f& at0,
                          cv::Vec2f& at1) {
    at0 = cv::Vec2f(fx - t * m[0], fy - t * m[1]);
    at1 = cv::Vec2f(fx + s * m[0], fy + s * m[1]);
}

// The local candidate motions at t on the motion grid (the half grid by default): the flows read in
// place, mixed by how near t is to each frame (on real footage, where the flows are smooth and a
// little noisy, the steadier estimate), and the carried motion where anything arrived (elsewhere
// the first again; everywhere when `carried` is empty).
struct Candidates {
    MotionField here;
    MotionField arrived;
};

Candidates candidates_at(const PairMotion& motion, const cv::Mat& carried, float t,
                         const Tuning& tuning);

// How badly a motion on the motion grid matches the two frames at t, for each of its cells: the
// grey difference between where it says the scene was in the first frame and will be in the
// second, averaged over about ten pixels each way (one pixel says little on flat areas and much
// on noise). Measured on the coarse grid, mismatch_window square cells there, and brought up
// to the motion grid bilinearly: the reach of a wider square there for a quarter of the
// sampling.
cv::Mat mismatch_at(const PairMotion& motion, const MotionField& field, float t,
                    const Tuning& tuning);
// The same for one motion everywhere (the whole picture's shift, in pixels).
cv::Mat mismatch_at(const PairMotion& motion, cv::Vec2f shift, float t, const Tuning& tuning);

}  // namespace corvanta::interp
