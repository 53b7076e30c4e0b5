#include "engine/video/output_timeline.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {
// Positions closer than this to a source frame are that frame: m × step is computed in double,
// and 24000/1001 against 60000/1001 must not ask for a flow to move a frame by 1e-16.
constexpr double kSnap = 1e-9;
}  // namespace

OutputTimeline OutputTimeline::multiple(int k, int source_frames) {
    k = std::max(1, k);
    const int frames = source_frames >= 2 ? (source_frames - 1) * k + 1 : source_frames;
    return {k, 1.0 / k, frames};
}

OutputTimeline OutputTimeline::rate(double source_fps, double target_fps, int source_frames) {
    const double step = source_fps / target_fps;
    const auto frames =
        source_frames > 0 ? std::max(1, static_cast<int>(std::lround(source_frames / step))) : 0;
    return {0, step, frames};
}

int OutputTimeline::frames_before(int i) const {
    if (i <= 0)
        return 0;
    if (k_ > 0)
        return std::min(frames_, i * k_);
    // The first m with m × step ≥ i, less the snap.
    const auto m = static_cast<int>(std::ceil(i / step_ - kSnap / step_));
    return std::clamp(m, 0, frames_);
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
    return k_ > 0 ? 1 : frames_ - frames_before(last);
}

}  // namespace corvanta
