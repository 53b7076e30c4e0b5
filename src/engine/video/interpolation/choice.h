// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "engine/video/interpolation/border_prior.h"
#include "engine/video/interpolation/candidates.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// The candidates' mismatches at t (see mismatch_at), on the motion grid; `shift` empty when the
// picture does not move as one (and `shift` below null).
struct Mismatches {
    cv::Mat here;
    cv::Mat arrived;
    cv::Mat shift;
};

// The motion each point of the motion grid follows at t, and how badly it matches the two frames
// there.
struct Choice {
    MotionField motion;
    cv::Mat miss;
};

// By default the flow read in place, unless the carried motion says that something else
// arrived here by t (an object that moved by more than its own blur, the background it
// uncovered). Then whichever candidate matches the two frames at t clearly better than that
// default replaces it: the carried motion where the flows read in place smeared a fast object,
// the whole picture's shift where DIS lost a long pan. Uncovered background matches neither way
// (one frame hides it), so there the default stands; the margins keep noise from flipping a
// point between near-equal motions. Near the edges of a pan the border prior decides (see
// BorderPrior); the mismatch kept is that of the candidates' own choice.
Choice choose_motion(const Candidates& candidates, const Mismatches& misses, const cv::Vec2f* shift,
                     const std::optional<BorderPrior>& prior, float t, const Tuning& tuning);

}  // namespace corvanta::interp
