// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/frame_io.h"

namespace corvanta {

enum class InterpolationMethod {
    Optical,  // both neighbours moved along the pair's motion to t and blended
    Linear,   // a plain weighted blend at t, no flow
};

// "linear" gives Linear; anything else the flow path.
InterpolationMethod interpolation_method_from(const QString& name);

// The dense flow from img0 to img1 by Farnebäck with the fixed parameters the method used to
// be built on: the first image at (x, y) matches the second at (x, y) + flow(x, y). Kept as
// the yardstick the benchmarks measure the motion step against.
cv::Mat compute_flow(const Frame& img0, const Frame& img1);

// The motion of one pair, worked out once for all its in-between frames. Everything is kept on a
// grid of half the picture's size each way (rounded up), the displacements still in
// full-resolution pixels: DIS works out its flow at half resolution at the settings we use and
// only scales it up, so the finer grid would hold no more motion, and each in-between frame
// does its per-point work on a quarter of the pixels.
struct PairMotion {
    cv::Mat forward;   // img0 → img1, DIS
    cv::Mat backward;  // img1 → img0, the forward flow reversed
    // The same two on a grid of half that size again, with how well each cell matches where
    // its flow leads, 0 to 1 (single-precision): a flow that lost track of something (too fast
    // for it, or gone behind something else) says so by a large difference there. Only the
    // carrying step uses these; it only has to tell where something else arrived by t, for
    // which a cell of four pixels is fine enough (measured: the same scores, and the carrying
    // costs a quarter).
    cv::Mat forward_coarse;
    cv::Mat backward_coarse;
    cv::Mat forward_fit;
    cv::Mat backward_fit;
    // The two frames in grey (8-bit) on the coarse grid: each in-between frame checks there
    // which of its candidate motions matches the two frames best.
    cv::Mat grey0_coarse;
    cv::Mat grey1_coarse;
    // The whole picture's shift from img0 to img1 in full-resolution pixels, when the picture
    // moves as one (a pan, a scroll): DIS starts from it and it is one of the candidate motions.
    std::optional<cv::Vec2f> shift;
};

PairMotion estimate_motion(const Frame& img0, const Frame& img1);

// Whether DIS can work out a flow for frames of this size: it needs a few of its patches across
// the half-size picture each way. Smaller frames (a thumbnail strip, a test pattern) get the
// cross-fade.
bool flow_fits(cv::Size size);
// Said once per video whose frames are too small for the flow.
QString too_small_for_flow_line(cv::Size size);

// The in-between frame at t: the motion at t chosen, point by point, among the flows read in
// place, the motion carried there by both frames' pixels and the whole picture's shift, by how
// well each matches the two frames at t; then each neighbour moved along it to time t, sampled
// bilinearly, and the two blended by t, rounded. A sample that falls outside its frame gets no
// share where the other one is inside. 8-bit or 16-bit B, G, R; the result has the frames' type.
Frame motion_frame(const Frame& img0, const Frame& img1, const PairMotion& motion, double t);

// addWeighted(img0, 1 − t, img1, t), rounded: the cross-fade of "线性法" and the fallback.
Frame linear_blend(const Frame& img0, const Frame& img1, double t);

// One in-between frame by the flow; a failure of the flow path is logged and answered with the
// linear blend, whose own failure goes to the caller.
Frame interpolate_frame(const Frame& img0, const Frame& img1, Reporter& reporter,
                        double timestep = 0.5);

// The in-between frames of one pair, one at a time: the flow is worked out once, on
// construction, and each frame is made when asked for, so a caller can pass it on before the
// next one exists. Holds the two frames (shared, not copied) and their motion.
class PairInterpolator {
public:
    PairInterpolator(const Frame& img0, const Frame& img1, int k, InterpolationMethod method);

    // The in-between frame at any t in (0, 1), from the pair's one flow: a caller with a
    // target rate rather than a multiple asks for the positions it needs. A frame that cannot be
    // made is logged and answered with a copy of img0.
    Frame frame_at(double t, Reporter& reporter) const;
    // Frame j of the k − 1, at t = j/k.
    Frame frame(int j, Reporter& reporter) const;

private:
    Frame img0_;
    Frame img1_;
    int k_;
    InterpolationMethod method_;
    PairMotion motion_;
    QString flow_error_;  // why there is no motion, when the flow path failed
};

// The k − 1 in-between frames of one pair (t = j/k), with the flow computed once. A frame that
// cannot be made is logged and replaced by a copy of img0. The whole-sequence pass makes its
// frames here; the streaming job asks PairInterpolator for them one at a time.
FrameSequence interpolate_pair(const Frame& img0, const Frame& img1, int k,
                               InterpolationMethod method, Reporter& reporter,
                               const CancelToken* cancel = nullptr);

// The whole sequence at k times its frame count: (n − 1)·k + 1 frames for n ≥ 2, the input
// frames at positions 0, k, 2k, …; fewer than two frames come back unchanged.
FrameSequence corvanta_frame_interpolation(
    const FrameSequence& frames, Reporter& reporter, int target_fps_multiple = 2,
    InterpolationMethod method = InterpolationMethod::Optical);

QString interpolation_start_line(int k);
QString interpolation_done_line(int original_frames, int interpolated_frames);

}  // namespace corvanta
