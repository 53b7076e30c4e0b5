#include "engine/video/interpolation.h"

#include <algorithm>
#include <emmintrin.h>
#include <vector>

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

Frame warp_and_blend(const Frame& img0, const Frame& img1, const cv::Mat& flow, double t) {
    CV_Assert(img0.type() == CV_8UC3 && img1.type() == CV_8UC3);
    CV_Assert(img0.size() == img1.size() && flow.size() == img0.size() && flow.type() == CV_32FC2);
    const int rows = img0.rows;
    const int cols = img0.cols;

    // One interleaved (x, y) map: remap reads it exactly as it reads two separate ones, and it
    // is built in one contiguous pass, four floats at a time, with the same single-precision
    // product and sum per element (no fused multiply-add).
    cv::Mat map(rows, cols, CV_32FC2);
    const float tf = static_cast<float>(t);
    const __m128 t4 = _mm_set1_ps(tf);
    for (int y = 0; y < rows; ++y) {
        const float* d = flow.ptr<float>(y);
        float* m = map.ptr<float>(y);
        const float fy = static_cast<float>(y);
        __m128 base = _mm_setr_ps(0.0f, fy, 1.0f, fy);
        const __m128 step = _mm_setr_ps(2.0f, 0.0f, 2.0f, 0.0f);
        int i = 0;
        for (; i + 4 <= cols * 2; i += 4) {
            _mm_storeu_ps(m + i, _mm_add_ps(base, _mm_mul_ps(_mm_loadu_ps(d + i), t4)));
            base = _mm_add_ps(base, step);
        }
        for (; i < cols * 2; i += 2) {
            m[i] = static_cast<float>(i / 2) + d[i] * tf;
            m[i + 1] = fy + d[i + 1] * tf;
        }
    }

    // Bilinear remap treats channels independently with the same weights, so remapping the
    // three-channel frame at once gives each channel exactly what remapping it alone would.
    cv::Mat warped;
    cv::remap(img0, warped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
              cv::Scalar());

    // The blend stays in double precision and then truncates: 100.9 becomes 100. Both inputs
    // are bytes, so every result is one of 256 × 256, worked out once per t with that very
    // arithmetic and then looked up.
    const double s = 1.0 - t;
    std::vector<uchar> table(256 * 256);
    for (int w = 0; w < 256; ++w) {
        for (int b = 0; b < 256; ++b) {
            const double v = static_cast<double>(w) * s + static_cast<double>(b) * t;
            table[static_cast<size_t>(w * 256 + b)] = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
        }
    }
    Frame out(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        const uchar* w = warped.ptr<uchar>(y);
        const uchar* b = img1.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int i = 0; i < cols * 3; ++i)
            o[i] = table[static_cast<size_t>(w[i]) << 8 | b[i]];
    }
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

// The flow of a pair into `flow`, or why it could not be had into `error`.
void flow_of(const Frame& img0, const Frame& img1, cv::Mat& flow, QString& error) {
    try {
        flow = compute_flow(img0, img1);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        error = current_exception_text();
    }
}

// The flow path for one t, falling back to the blend; the blend's own failure is thrown.
Frame frame_from_flow(const Frame& img0, const Frame& img1, const cv::Mat& flow, QString error,
                      double t, Reporter& reporter) {
    if (error.isEmpty()) {
        try {
            return warp_and_blend(img0, img1, flow, t);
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
    cv::Mat flow;
    QString error;
    flow_of(img0, img1, flow, error);
    return frame_from_flow(img0, img1, flow, error, timestep, reporter);
}

PairInterpolator::PairInterpolator(const Frame& img0, const Frame& img1, int k,
                                   InterpolationMethod method)
    : img0_(img0), img1_(img1), k_(k), method_(method) {
    if (method == InterpolationMethod::Optical && k > 1)
        flow_of(img0, img1, flow_, flow_error_);
}

Frame PairInterpolator::frame(int j, Reporter& reporter) const {
    return frame_at(static_cast<double>(j) / k_, reporter);
}

Frame PairInterpolator::frame_at(double t, Reporter& reporter) const {
    try {
        return method_ == InterpolationMethod::Optical
                   ? frame_from_flow(img0_, img1_, flow_, flow_error_, t, reporter)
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
