// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/carried_motion.h"

#include <opencv2/imgproc.hpp>

#include "engine/video/interpolation/splat.h"

namespace corvanta::interp {

// Splats both flows into one padded sum, then scales up only its inside. At t = 0.25 forward cells
// go a quarter of their flow with weight 0.75; backward cells go three quarters, negated to point
// forward, with weight 0.25.
cv::Mat carried_sums(const PairMotion& motion, float t) {
    const float s = 1.0f - t;
    cv::Mat sums = padded_sums(motion.forward_coarse.size());
    splat(motion.forward_coarse, &motion.forward_fit.values, t, 1.0f, s, sums);
    splat(motion.backward_coarse, &motion.backward_fit.values, s, -1.0f, t, sums);
    cv::Mat carried;
    cv::resize(inside(sums), carried, motion.forward.size(), 0, 0, cv::INTER_LINEAR);
    return carried;
}

}  // namespace corvanta::interp
