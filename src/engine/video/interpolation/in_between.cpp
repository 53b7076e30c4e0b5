// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/in_between.h"

#include <optional>

#include "engine/video/interpolation/border_prior.h"
#include "engine/video/interpolation/candidates.h"
#include "engine/video/interpolation/carried_motion.h"
#include "engine/video/interpolation/choice.h"
#include "engine/video/interpolation/one_sided.h"
#include "engine/video/interpolation/warp_blend.h"

namespace corvanta::interp {

namespace {

// Builds the frame at t from two frames and the motion between them: mismatches are measured per
// candidate, one motion is chosen per point, and both frames are warped along it and blended. The
// size and type checks run first, since the later steps index these grids together, and a failed
// one throws cv::Exception. Optional stages that are switched off hand on an empty matrix or a
// null pointer.
void check_fits(const Frame& img0, const Frame& img1, const PairMotion& motion) {
    CV_Assert((img0.type() == CV_8UC3 || img0.type() == CV_16UC3) && img1.type() == img0.type() &&
              img0.size() == img1.size() && motion.full == img0.size());
    const cv::Size half = grid_size(img0.size(), motion.grid);
    const cv::Size quarter = grid_size(img0.size(), motion.coarse());
    CV_Assert(motion.forward.size() == half && motion.backward.size() == half);
    CV_Assert(motion.forward_coarse.size() == quarter && motion.backward_coarse.size() == quarter);
    CV_Assert(motion.forward_fit.values.size() == quarter &&
              motion.backward_fit.values.size() == quarter);
    CV_Assert(motion.grey0.values.size() == quarter && motion.grey1.values.size() == quarter);
}

}  // namespace

Frame motion_frame(const Frame& img0, const Frame& img1, const PairMotion& motion, double t,
                   const Tuning& tuning) {
    check_fits(img0, img1, motion);
    const auto tf = static_cast<float>(t);
    const cv::Mat carried = tuning.carried_candidate ? carried_sums(motion, tf) : cv::Mat();
    const Candidates candidates = candidates_at(motion, carried, tf, tuning);
    // Points into `motion`, so it stays valid for this call. When null, misses.shift stays empty
    // too, and choose_motion skips the shift.
    const cv::Vec2f* shift = tuning.shift_candidate && motion.shift ? &*motion.shift : nullptr;
    Mismatches misses;
    misses.here = mismatch_at(motion, candidates.here, tf, tuning);
    // choose_motion reads this matrix at every point, so it needs the full grid even when nothing
    // was carried; the assignment shares the data of `here` instead of measuring again.
    misses.arrived =
        carried.empty() ? misses.here : mismatch_at(motion, candidates.arrived, tf, tuning);
    if (shift)
        misses.shift = mismatch_at(motion, *shift, tf, tuning);
    // Depends on the measured shift and its own switch, not on shift_candidate: with that off,
    // points near the edges can still be given the shift.
    std::optional<BorderPrior> prior;
    if (motion.shift && tuning.border_prior)
        prior = BorderPrior::of(*motion.shift, tf, motion.full, motion.grid, tuning);
    const Choice choice = choose_motion(candidates, misses, shift, prior, tf, tuning);
    const cv::Mat shares =
        tuning.one_sided ? one_sided_weights(motion, choice, tf, tuning) : cv::Mat();
    // A copy, because edge weights are dropped for the blend alone when the picture has no common
    // shift; the steps above used the caller's settings.
    Tuning blend = tuning;
    if (tuning.edge_weights_need_shift && !motion.shift)
        blend.edge_weights = false;
    return warp_and_blend(img0, img1, choice.motion, shares, t, blend);
}

}  // namespace corvanta::interp
