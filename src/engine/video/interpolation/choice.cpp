// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/choice.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>

namespace corvanta::interp {

// Picks one motion per grid point by comparing mismatches, then packs the picks into a
// MotionField. Rows run in parallel, which works because each iteration writes just its own row of
// the two outputs. The border prior acts twice: point by point on the pick, and once more on the
// finished field, so that call has to come last.
Choice choose_motion(const Candidates& candidates, const Mismatches& misses, const cv::Vec2f* shift,
                     const std::optional<BorderPrior>& prior, float t, const Tuning& tuning) {
    const cv::Size half = candidates.here.size();
    const float disagree2 = tuning.disagree * tuning.disagree;
    const bool with_shift = shift && !misses.shift.empty();
    cv::Mat chosen(half, CV_32FC2);
    Choice choice;
    choice.miss = cv::Mat(half, CV_32F);
    cv::parallel_for_(cv::Range(0, half.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec2f* h = candidates.here.row(y);
            const cv::Vec2f* r = candidates.arrived.row(y);
            const float* eh = misses.here.ptr<float>(y);
            const float* er = misses.arrived.ptr<float>(y);
            const float* es = with_shift ? misses.shift.ptr<float>(y) : nullptr;
            auto* m = chosen.ptr<cv::Vec2f>(y);
            float* cm = choice.miss.ptr<float>(y);
            for (int x = 0; x < half.width; ++x) {
                // A flow spans the whole interval, so by t two candidates are apart by t times
                // their difference: 8 pixels becomes 4 at t = 0.5. The squared length is compared
                // with the squared limit, which spares a root.
                const cv::Vec2f apart = t * (r[x] - h[x]);
                const bool carried_wins = apart.dot(apart) > disagree2;
                cv::Vec2f best = carried_wins ? r[x] : h[x];
                const float default_miss = carried_wins ? er[x] : eh[x];
                float best_miss = default_miss;
                const float other = carried_wins ? eh[x] : er[x];
                // Where the default's miss times the ratio does not exceed the margin, the bound
                // is zero or less, and no mismatch of zero or more can replace it.
                if (other < default_miss * tuning.local_ratio - tuning.local_margin) {
                    best = carried_wins ? h[x] : r[x];
                    best_miss = other;
                }
                // The ratio and margin apply to the default's miss, not to the replacement's;
                // against a replacement the shift merely has to be lower.
                if (es && es[x] < std::min(default_miss * tuning.shift_ratio - tuning.shift_margin,
                                           best_miss)) {
                    best = *shift;
                    best_miss = es[x];
                }
                cm[x] = best_miss;
                m[x] =
                    prior && prior->near_ring(x, y) && prior->agrees(best) ? prior->shift() : best;
            }
        }
    });
    choice.motion =
        MotionField::from_pixels(candidates.here.full_size(), candidates.here.grid(), chosen);
    if (prior)
        prior->settle_ring(choice.motion);
    return choice;
}

}  // namespace corvanta::interp
