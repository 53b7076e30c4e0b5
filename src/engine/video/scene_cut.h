#pragma once

#include <optional>

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/video/frame_io.h"
#include "engine/video/interpolation.h"

namespace corvanta {

// How different two neighbouring frames are, measured on small copies of them.
struct SceneChange {
    // Mean absolute difference of the grey frames, 0-255: high for a cut, but also for fast
    // motion over detailed content.
    double grey_difference = 0.0;
    // Half the L1 distance of the normalised joint colour histograms (4 levels each of B, G
    // and R, so 64 bins), 0-1: motion inside a shot moves pixels around without changing
    // which colours are on screen, a cut changes them.
    double colour_distance = 0.0;
};

// Both measures must pass their threshold: either one alone mistakes fast motion (grey) or
// lighting in one shot (colour) for a cut. Chosen on test footage; see the README.
inline constexpr double kCutGreyThreshold = 30.0;
inline constexpr double kCutColourThreshold = 0.50;

SceneChange measure_scene_change(const Frame& a, const Frame& b);
bool is_scene_cut(const SceneChange& change);
bool is_scene_cut(const Frame& a, const Frame& b);

// The k − 1 in-between frames of a pair across a cut: a copy of `a` while t = j/k < 0.5, a
// copy of `b` from t = 0.5 on. No flow: there is no motion between two shots to follow.
FrameSequence frames_across_cut(const Frame& a, const Frame& b, int k);

// One pair's in-between frames one at a time: across a cut as frames_across_cut gives them,
// inside a shot as PairInterpolator makes them (the flow is only worked out inside a shot).
class PairFrameMaker {
public:
    PairFrameMaker(const Frame& a, const Frame& b, int k, InterpolationMethod method);
    bool cut() const { return cut_; }
    // The frame at any t in (0, 1): across a cut the earlier frame before t = 1/2, the later
    // one from there on.
    Frame frame_at(double t, Reporter& reporter) const;
    // Frame j of the k − 1 (t = j/k).
    Frame frame(int j, Reporter& reporter) const;

private:
    Frame a_;
    Frame b_;
    int k_;
    bool cut_;
    std::optional<PairInterpolator> inside_;
};

// The job's one summary line; none when no cut was found.
QString scene_cut_summary_line(int cuts);

}  // namespace corvanta
