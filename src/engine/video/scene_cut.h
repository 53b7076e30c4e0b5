// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <deque>
#include <optional>

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/frame_io.h"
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
    // The smaller of the two small copies' grey standard deviations, 0-127.5: near 0 when one
    // of the frames is blank (black, white, one flat colour), which has no motion to follow.
    double least_spread = 0.0;
};

// Every cut passes the grey threshold, and with it the colour one: either alone mistakes fast
// motion (grey) or lighting in one shot (colour) for a cut. Chosen on test footage; see the
// README. The rules below add cuts the colours cannot show.
inline constexpr double kCutGreyThreshold = 30.0;
inline constexpr double kCutColourThreshold = 0.50;
// A change past the grey threshold into or out of a frame this flat is a cut whatever the
// colours: at four levels a channel every dark colour shares one bin, so a cut from black to a
// dark shot moves little colour mass. A fade from black changes the brightness little from one
// frame to the next and stays under the grey threshold.
inline constexpr double kBlankSpread = 3.0;
// In a stream, a pair past the grey threshold whose grey difference is more than
// kJumpRatio × (the recent motion + kJumpFloor) is a cut even between shots of the same
// colours: motion inside a shot builds up over frames, a cut arrives in one. Chosen on the
// opencv-doc clips and fast synthetic pans; see the README.
inline constexpr double kJumpRatio = 4.0;
inline constexpr double kJumpFloor = 2.0;

// A frame as the measures see it: shrunk once, so that a stream shrinks each frame once for
// both pairs it belongs to.
class SceneSample {
public:
    explicit SceneSample(const Frame& frame);

private:
    friend SceneChange measure_scene_change(const SceneSample& a, const SceneSample& b);
    cv::Mat grey_;
    std::array<double, 64> histogram_{};  // 4 × 4 × 4 joint colour bins
    double spread_ = 0.0;
};

SceneChange measure_scene_change(const SceneSample& a, const SceneSample& b);
SceneChange measure_scene_change(const Frame& a, const Frame& b);

// A pair alone: a cut when the grey and the colour measures both pass their thresholds, or
// when the grey one does and one of the frames is blank. `recent_motion`, when the pairs just
// before are known, is how much they moved (see CutFinder), and a sudden jump past it is a cut
// as well.
bool is_scene_cut(const SceneChange& change, std::optional<double> recent_motion = std::nullopt);
bool is_scene_cut(const Frame& a, const Frame& b);

// How many pairs before a pair make its recent motion. Animation drawn on twos or threes
// (each drawing held for two or three frames, common at 24 FPS) moves in every second or third
// pair and not at all in between: the pairs that stood still must not make the next drawing's
// move look like a jump out of stillness. Shots shorter than this many frames are rare.
inline constexpr int kRecentPairs = 3;

// Follows one stream's frames in order and says for each new frame whether the pair it closes
// is a cut, judging it also against the motion just before: the largest grey difference of the
// kRecentPairs pairs before it (none for the stream's first pair).
class CutFinder {
public:
    explicit CutFinder(const Frame& first);
    // The pair from the last frame given (to the constructor or here) to `frame`.
    bool next(const Frame& frame);
    // The last pair's measures and the recent motion it was judged against.
    const SceneChange& last_change() const { return last_; }
    std::optional<double> last_recent_motion() const { return last_recent_; }

private:
    SceneSample previous_;
    SceneChange last_;
    std::optional<double> last_recent_;
    std::deque<double> greys_;  // of the latest pairs, at most kRecentPairs, oldest first
};

// The k − 1 in-between frames of a pair across a cut: copies of the earlier frame `a`, which
// stays on screen until the later frame's own time. No flow: there is no motion between two
// shots to follow.
FrameSequence frames_across_cut(const Frame& a, int k);

// One pair's in-between frames one at a time: across a cut as frames_across_cut gives them,
// inside a shot as PairInterpolator makes them (the flow is only worked out inside a shot).
class PairFrameMaker {
public:
    // Measures the pair alone.
    PairFrameMaker(const Frame& a, const Frame& b, int k, InterpolationMethod method);
    // With the cut already decided, by a caller that follows the whole stream (CutFinder).
    PairFrameMaker(const Frame& a, const Frame& b, int k, InterpolationMethod method, bool cut);
    bool cut() const { return cut_; }
    // The frame at any t in (0, 1): across a cut the earlier frame, held until the later one's
    // own time (t = 1).
    Frame frame_at(double t, Reporter& reporter) const;
    // Frame j of the k − 1 (t = j/k).
    Frame frame(int j, Reporter& reporter) const;

private:
    Frame a_;  // held across a cut
    bool cut_;
    std::optional<PairInterpolator> inside_;
};

// The job's one summary line; none when no cut was found.
QString scene_cut_summary_line(int cuts);

}  // namespace corvanta
