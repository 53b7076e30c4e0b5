// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/output_timeline.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {
// Positions closer than this to a source frame are that frame: m × step is computed in double,
// and 24000/1001 against 60000/1001 must not ask for a flow to move a frame by 1e-16.
constexpr double kSnap = 1e-9;
}  // namespace

OutputTimeline OutputTimeline::multiple(int k) {
    k = std::max(1, k);
    return {k, 1.0 / k};
}

OutputTimeline OutputTimeline::rate(double source_fps, double target_fps) {
    return {0, source_fps / target_fps};
}

int OutputTimeline::frames_for(int source_frames) const {
    if (source_frames <= 0)
        return 0;
    if (k_ > 0)
        return source_frames >= 2 ? (source_frames - 1) * k_ + 1 : source_frames;
    return std::max(1, static_cast<int>(std::lround(source_frames / step_)));
}

int OutputTimeline::frames_before(int i) const {
    if (i <= 0)
        return 0;
    if (k_ > 0)
        return i * k_;
    // The first m with m × step ≥ i, less the snap.
    return std::max(0, static_cast<int>(std::ceil(i / step_ - kSnap / step_)));
}

std::vector<double> OutputTimeline::pair_times(int i) const {
    std::vector<double> times;
    if (k_ > 0) {
        for (int j = 0; j < k_; ++j)
            times.push_back(static_cast<double>(j) / k_);
        return times;
    }
    for (int m = frames_before(i); m < frames_before(i + 1); ++m) {
        const double t = m * step_ - i;
        times.push_back(t < kSnap ? 0.0 : t);
    }
    return times;
}

int OutputTimeline::tail_frames(int last) const {
    return k_ > 0 ? 1 : std::max(0, frames_for(last + 1) - frames_before(last));
}

}  // namespace corvanta
