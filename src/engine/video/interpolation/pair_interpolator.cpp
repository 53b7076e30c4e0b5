// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's interface to the in-between frames (engine/video/interpolation.h): the flow path
// with its fallbacks and log lines, over the stages of this folder.
#include "engine/core/cancel.h"
#include "engine/core/failure.h"
#include "engine/video/interpolation.h"
#include "engine/video/interpolation/in_between.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta {

// Every name but "linear" selects the optical path, an empty or unknown one included.
InterpolationMethod interpolation_method_from(const QString& name) {
    return name == QStringLiteral("linear") ? InterpolationMethod::Linear
                                            : InterpolationMethod::Optical;
}

// Both sides must reach the minimum: with the default of 23, 23×400 fits and 400×22 does not.
bool flow_fits(cv::Size size) {
    const int least = interp::Tuning{}.smallest_for_flow;
    return size.width >= least && size.height >= least;
}

QString too_small_for_flow_line(cv::Size size) {
    // The third value fills both places marked %3, so three arguments serve four markers.
    return QStringLiteral(
               "⚠️ 画面仅 %1×%2，小于 "
               "%3×%3，光流无法计算，全片改用线性插值")
        .arg(size.width)
        .arg(size.height)
        .arg(interp::Tuning{}.smallest_for_flow);
}

// The weights add up to 1, so brightness is kept: t = 0.25 takes three quarters of img0 and one
// quarter of img1. Frames that differ in size or channels make OpenCV throw.
Frame linear_blend(const Frame& img0, const Frame& img1, double t) {
    Frame out;
    cv::addWeighted(img0, 1.0 - t, img1, t, 0.0, out);
    return out;
}

namespace {

QString fallback_line(const QString& error) {
    return QStringLiteral("⚠️ 光流插帧失败，回退到线性插值: %1").arg(error);
}
QString copy_line(const QString& error) {
    return QStringLiteral("⚠️ 插帧失败，复制前一帧: %1").arg(error);
}

// The motion of a pair into `motion`, or why it could not be had into `error`.
void motion_of(const Frame& img0, const Frame& img1, interp::PairMotion& motion, QString& error) {
    try {
        motion = interp::estimate_motion(img0, img1);
    } catch (const Cancelled&) {
        // Cancelling has to pass before the catch-all below, which would otherwise turn it into an
        // ordinary flow error and let the work go on with the fallback.
        throw;
    } catch (...) {
        error = current_exception_text();
    }
}

// The flow path for one t, falling back to the blend; the blend's own failure is thrown.
Frame frame_from_motion(const Frame& img0, const Frame& img1, const interp::PairMotion& motion,
                        QString error, double t, Reporter& reporter) {
    // An empty text means the motion was worked out. A failure in the warp fills the same text, so
    // both kinds of failure end in the one fallback below.
    if (error.isEmpty()) {
        try {
            return interp::motion_frame(img0, img1, motion, t);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // `error` is this call's own copy: a warp that fails at one t leaves the flow path
            // open for the pair's other frames.
            error = current_exception_text();
        }
    }
    reporter.log(fallback_line(error));
    return linear_blend(img0, img1, t);
}

}  // namespace

Frame interpolate_frame(const Frame& img0, const Frame& img1, Reporter& reporter, double timestep) {
    interp::PairMotion motion;
    QString error;
    // Nothing here catches a failing blend, so it reaches the caller, whereas
    // PairInterpolator::frame_at answers with a copy of the first frame.
    motion_of(img0, img1, motion, error);
    return frame_from_motion(img0, img1, motion, error, timestep, reporter);
}

PairInterpolator::PairInterpolator(const Frame& img0, const Frame& img1, int k,
                                   InterpolationMethod method)
    : img0_(img0), img1_(img1), k_(k), method_(method) {
    // The costly estimate runs once here and is shared by all frames of the pair. There is no
    // reporter yet, so a failure is kept as text and logged by each frame asked for later.
    if (method == InterpolationMethod::Optical && k > 1)
        motion_of(img0, img1, motion_, flow_error_);
}

Frame PairInterpolator::frame(int j, Reporter& reporter) const {
    // The cast keeps the division from being a whole-number one: j = 1 with k = 4 gives 0.25, not
    // 0.
    return frame_at(static_cast<double>(j) / k_, reporter);
}

Frame PairInterpolator::frame_at(double t, Reporter& reporter) const {
    try {
        return method_ == InterpolationMethod::Optical
                   ? frame_from_motion(img0_, img1_, motion_, flow_error_, t, reporter)
                   : linear_blend(img0_, img1_, t);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Flow failures were already handled further in, so what arrives here is mostly a failed
        // blend, for example of two frames of different size. The clone has its own pixels, so
        // writing to the result leaves img0_ unchanged.
        reporter.log(copy_line(current_exception_text()));
        return img0_.clone();
    }
}

QString interpolation_start_line(int k) {
    return QStringLiteral("🚀 开始自适应插帧 (x%1)").arg(k);
}

QString interpolation_done_line(int original_frames, int interpolated_frames) {
    return QStringLiteral("✅ 插帧完成: %1 → %2 帧").arg(original_frames).arg(interpolated_frames);
}

}  // namespace corvanta
