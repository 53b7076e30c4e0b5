// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "engine/core/reporter.h"
#include "engine/media/frame_io.h"
#include "engine/video/interpolation/pair_motion.h"

namespace corvanta {

enum class InterpolationMethod {
    Optical,  // both neighbours moved along the pair's motion to t and blended
    Linear,   // a plain weighted blend at t, no flow
};

// "linear" gives Linear; anything else the flow path.
InterpolationMethod interpolation_method_from(const QString& name);

// Whether DIS can work out a flow for frames of this size: it needs a few of its patches across
// the half-size picture each way. Smaller frames (a thumbnail strip, a test pattern) get the
// cross-fade.
bool flow_fits(cv::Size size);
// Said once per video whose frames are too small for the flow.
QString too_small_for_flow_line(cv::Size size);

// addWeighted(img0, 1 − t, img1, t), rounded: the cross-fade of "线性法" and the fallback.
Frame linear_blend(const Frame& img0, const Frame& img1, double t);

// One in-between frame by the flow; a failure of the flow path is logged and answered with the
// linear blend, whose own failure goes to the caller.
Frame interpolate_frame(const Frame& img0, const Frame& img1, Reporter& reporter,
                        double timestep = 0.5);

// The in-between frames of one pair, one at a time: the flow is worked out once, on
// construction, and each frame is made when asked for, so a caller can pass it on before the
// next one exists. Holds the two frames (shared, not copied) and their motion. The stages the
// frames are made by live in engine/video/interpolation/.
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
    interp::PairMotion motion_;
    QString flow_error_;  // why there is no motion, when the flow path failed
};

QString interpolation_start_line(int k);
QString interpolation_done_line(int original_frames, int interpolated_frames);

}  // namespace corvanta
