// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/media/frame_io.h"
#include "engine/video/interpolation/pair_motion.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// The in-between frame at t from the pair's motion: the carried motion, the candidates and
// their mismatch at t, the choice with the border prior, the one-sided weights, then
// warp-and-blend. 8-bit or 16-bit B, G, R; the result has the frames' type.
Frame motion_frame(const Frame& img0, const Frame& img1, const PairMotion& motion, double t,
                   const Tuning& tuning = {});

}  // namespace corvanta::interp
