#include "engine/video/interpolation.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "engine/core/failure.h"

namespace corvanta {

InterpolationMethod interpolation_method_from(const QString& name) {
    return name == QStringLiteral("linear") ? InterpolationMethod::Linear
                                            : InterpolationMethod::Optical;
}

cv::Mat compute_flow(const Frame& img0, const Frame& img1) {
    cv::Mat grey0;
    cv::Mat grey1;
    cv::cvtColor(img0, grey0, cv::COLOR_BGR2GRAY);
    cv::cvtColor(img1, grey1, cv::COLOR_BGR2GRAY);
    cv::Mat flow;
    cv::calcOpticalFlowFarneback(grey0, grey1, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
    return flow;
}

namespace {

// The motion comes from DIS (OpenCV's dense inverse search), both ways. Measured on held-out
// frames of real footage it beat Farnebäck with our fixed parameters in quality, alone or as
// the start of a DIS pass, and its two directions together cost less than Farnebäck's one; on
// an object moving ten pixels Farnebäck's 15-pixel box window smears the motion across its
// edges. See the README for the figures. The medium preset: the fast one scored lower.
constexpr int kPreset = cv::DISOpticalFlow::PRESET_MEDIUM;

// The grey difference at which a pixel's flow counts half: more than noise and compression
// leave between two frames of one scene, less than a wrong match gives on any texture.
constexpr float kFitDifference = 12.0f;

cv::Mat fit_of(const cv::Mat& grey_from, const cv::Mat& grey_to, const cv::Mat& flow) {
    const int rows = flow.rows;
    const int cols = flow.cols;
    cv::Mat map(rows, cols, CV_32FC2);
    for (int y = 0; y < rows; ++y) {
        const auto* d = flow.ptr<cv::Vec2f>(y);
        auto* m = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < cols; ++x)
            m[x] = cv::Vec2f(static_cast<float>(x) + d[x][0], static_cast<float>(y) + d[x][1]);
    }
    cv::Mat landed;
    cv::remap(grey_to, landed, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat diff;
    cv::absdiff(grey_from, landed, diff);
    // A 3×3 average: one pixel's match says little on flat areas and much on noise.
    cv::blur(diff, diff, {3, 3});
    cv::Mat fit(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        const uchar* e = diff.ptr<uchar>(y);
        float* o = fit.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const float r = static_cast<float>(e[x]) / kFitDifference;
            o[x] = 1.0f / (1.0f + r * r);
        }
    }
    return fit;
}

cv::Ptr<cv::DISOpticalFlow> dis(int preset) {
    return cv::DISOpticalFlow::create(preset);
}

}  // namespace

PairMotion estimate_motion(const Frame& img0, const Frame& img1) {
    CV_Assert(img0.size() == img1.size());
    cv::Mat grey0;
    cv::Mat grey1;
    cv::cvtColor(img0, grey0, cv::COLOR_BGR2GRAY);
    cv::cvtColor(img1, grey1, cv::COLOR_BGR2GRAY);
    PairMotion motion;
    dis(kPreset)->calc(grey0, grey1, motion.forward);
    dis(kPreset)->calc(grey1, grey0, motion.backward);
    motion.forward_fit = fit_of(grey0, grey1, motion.forward);
    motion.backward_fit = fit_of(grey1, grey0, motion.backward);
    return motion;
}

namespace {

// Carries every pixel of one frame along its flow to time t (`share` of its whole motion) and
// adds that motion, as the motion from the first frame to the second, to the four pixels
// around where it lands, bilinearly weighted and scaled by `trust`. acc holds the weighted
// motion (x, y) and the weight. Each pixel counts by how well its flow fits, so where one flow
// lost track the other one decides.
void splat(const cv::Mat& flow, const cv::Mat& fit, float share, float sign, float trust,
           cv::Mat& acc) {
    const int rows = flow.rows;
    const int cols = flow.cols;
    for (int y = 0; y < rows; ++y) {
        const auto* f = flow.ptr<cv::Vec2f>(y);
        const auto* q = fit.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const float tx = static_cast<float>(x) + share * f[x][0];
            const float ty = static_cast<float>(y) + share * f[x][1];
            if (!(tx > -1.0f && ty > -1.0f && tx < static_cast<float>(cols) &&
                  ty < static_cast<float>(rows)))
                continue;  // lands outside the picture (or the flow is not a number)
            const int x0 = static_cast<int>(std::floor(tx));
            const int y0 = static_cast<int>(std::floor(ty));
            const float ax = tx - static_cast<float>(x0);
            const float ay = ty - static_cast<float>(y0);
            const float mx = sign * f[x][0];
            const float my = sign * f[x][1];
            const float wy[2] = {(1.0f - ay) * trust * q[x], ay * trust * q[x]};
            const float wx[2] = {1.0f - ax, ax};
            for (int dy = 0; dy < 2; ++dy) {
                const int yy = y0 + dy;
                if (yy < 0 || yy >= rows)
                    continue;
                auto* row = acc.ptr<cv::Vec3f>(yy);
                for (int dx = 0; dx < 2; ++dx) {
                    const int xx = x0 + dx;
                    if (xx < 0 || xx >= cols)
                        continue;
                    const float w = wy[dy] * wx[dx];
                    row[xx] += cv::Vec3f(mx * w, my * w, w);
                }
            }
        }
    }
}

}  // namespace

Frame motion_frame(const Frame& img0, const Frame& img1, const PairMotion& motion, double t) {
    CV_Assert(img0.type() == CV_8UC3 && img1.type() == CV_8UC3 && img0.size() == img1.size());
    CV_Assert(motion.forward.size() == img0.size() && motion.forward.type() == CV_32FC2);
    CV_Assert(motion.backward.size() == img0.size() && motion.backward.type() == CV_32FC2);
    const int rows = img0.rows;
    const int cols = img0.cols;
    const auto tf = static_cast<float>(t);
    const float s = 1.0f - tf;

    // The motion through each point of the picture at time t. The flows are known where things
    // are in the frames, not where they are at t, so every pixel of both frames is carried to
    // its place at t and leaves its motion there; the nearer frame counts for more. A moving
    // object then takes its own motion along, and the background it uncovers keeps the
    // background's, from the frame that shows it.
    cv::Mat acc(rows, cols, CV_32FC3, cv::Scalar::all(0.0));
    splat(motion.forward, motion.forward_fit, tf, 1.0f, s, acc);
    splat(motion.backward, motion.backward_fit, s, -1.0f, tf, acc);

    // Where the scene at (x, y) and time t was in each frame. First from the flows read in
    // place, mixed by how near t is to each frame: on real footage, where the flows are smooth
    // and a little noisy, this is the steadier estimate. Where the carried motion says that
    // something else arrived here by t (an object that moved by more than its own blur, the
    // background it uncovered), the carried motion wins; a spot that nothing reached keeps the
    // first estimate.
    constexpr float kReached = 0.02f;
    constexpr float kDisagree = 1.5f;  // pixels at t, measured on held-out frames
    cv::Mat map0(rows, cols, CV_32FC2);
    cv::Mat map1(rows, cols, CV_32FC2);
    for (int y = 0; y < rows; ++y) {
        const auto* f = motion.forward.ptr<cv::Vec2f>(y);
        const auto* b = motion.backward.ptr<cv::Vec2f>(y);
        const auto* a = acc.ptr<cv::Vec3f>(y);
        auto* m0 = map0.ptr<cv::Vec2f>(y);
        auto* m1 = map1.ptr<cv::Vec2f>(y);
        const auto fy = static_cast<float>(y);
        for (int x = 0; x < cols; ++x) {
            cv::Vec2f to0 = -s * tf * f[x] + tf * tf * b[x];
            cv::Vec2f to1 = s * s * f[x] - tf * s * b[x];
            if (a[x][2] > kReached) {
                const cv::Vec2f d(a[x][0] / a[x][2], a[x][1] / a[x][2]);
                const cv::Vec2f carried0 = -tf * d;
                if (cv::norm(carried0 - to0) > kDisagree) {
                    to0 = carried0;
                    to1 = s * d;
                }
            }
            const cv::Vec2f at(static_cast<float>(x), fy);
            m0[x] = at + to0;
            m1[x] = at + to1;
        }
    }

    // Beyond the border the edge pixels repeat: video keeps moving out of the picture, and
    // black (or any constant) would creep in as a dark band along the edges.
    cv::Mat from0;
    cv::Mat from1;
    cv::remap(img0, from0, map0, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(img1, from1, map1, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    Frame out;
    cv::addWeighted(from0, 1.0 - t, from1, t, 0.0, out);
    return out;
}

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
void motion_of(const Frame& img0, const Frame& img1, PairMotion& motion, QString& error) {
    try {
        motion = estimate_motion(img0, img1);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        error = current_exception_text();
    }
}

// The flow path for one t, falling back to the blend; the blend's own failure is thrown.
Frame frame_from_motion(const Frame& img0, const Frame& img1, const PairMotion& motion,
                        QString error, double t, Reporter& reporter) {
    if (error.isEmpty()) {
        try {
            return motion_frame(img0, img1, motion, t);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            error = current_exception_text();
        }
    }
    reporter.log(fallback_line(error));
    return linear_blend(img0, img1, t);
}

}  // namespace

Frame interpolate_frame(const Frame& img0, const Frame& img1, Reporter& reporter, double timestep) {
    PairMotion motion;
    QString error;
    motion_of(img0, img1, motion, error);
    return frame_from_motion(img0, img1, motion, error, timestep, reporter);
}

PairInterpolator::PairInterpolator(const Frame& img0, const Frame& img1, int k,
                                   InterpolationMethod method)
    : img0_(img0), img1_(img1), k_(k), method_(method) {
    if (method == InterpolationMethod::Optical && k > 1)
        motion_of(img0, img1, motion_, flow_error_);
}

Frame PairInterpolator::frame(int j, Reporter& reporter) const {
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
        reporter.log(copy_line(current_exception_text()));
        return img0_.clone();
    }
}

FrameSequence interpolate_pair(const Frame& img0, const Frame& img1, int k,
                               InterpolationMethod method, Reporter& reporter,
                               const CancelToken* cancel) {
    FrameSequence out;
    out.reserve(static_cast<size_t>(std::max(0, k - 1)));
    const PairInterpolator pair(img0, img1, k, method);
    for (int j = 1; j < k; ++j) {
        if (cancel)
            cancel->throw_if_cancelled();
        out.push_back(pair.frame(j, reporter));
    }
    return out;
}

FrameSequence corvanta_frame_interpolation(const FrameSequence& frames, Reporter& reporter,
                                           int target_fps_multiple, InterpolationMethod method) {
    const size_t n = frames.size();
    if (n < 2)
        return frames;
    const int k = target_fps_multiple;
    reporter.log(interpolation_start_line(k));
    FrameSequence out;
    out.reserve((n - 1) * static_cast<size_t>(k) + 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        out.push_back(frames[i]);
        for (Frame& f : interpolate_pair(frames[i], frames[i + 1], k, method, reporter)) {
            out.push_back(std::move(f));
        }
    }
    out.push_back(frames.back());
    reporter.log(interpolation_done_line(static_cast<int>(n), static_cast<int>(out.size())));
    return out;
}

QString interpolation_start_line(int k) {
    return QStringLiteral("🚀 开始自适应插帧 (x%1)").arg(k);
}

QString interpolation_done_line(int original_frames, int interpolated_frames) {
    return QStringLiteral("✅ 插帧完成: %1 → %2 帧").arg(original_frames).arg(interpolated_frames);
}

}  // namespace corvanta
