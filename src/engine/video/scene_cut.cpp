#include "engine/video/scene_cut.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace corvanta {

namespace {

// Small enough that the measure costs little next to the flow, large enough to keep a
// shot's character; noise and compression artefacts average out in the downscale.
constexpr int kMeasureWidth = 64;
constexpr int kBins = 4;

cv::Mat small_copy(const Frame& frame) {
    const int width = std::min(kMeasureWidth, frame.cols);
    const int height = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(frame.rows) * width / frame.cols)));
    cv::Mat out;
    cv::resize(frame, out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return out;
}

using Histogram = std::array<double, kBins * kBins * kBins>;

// Joint colour bins: two shots with the same spread of blue, green and red can still hold
// quite different colours, which separate marginal histograms would not tell apart.
Histogram colour_histogram(const cv::Mat& bgr) {
    Histogram h{};
    constexpr int shift = 8 - 2;  // 256 / kBins == 4 levels per channel
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* p = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            const int bin =
                ((p[x][0] >> shift) * kBins + (p[x][1] >> shift)) * kBins + (p[x][2] >> shift);
            h[static_cast<size_t>(bin)] += 1.0;
        }
    }
    const double total = static_cast<double>(bgr.total());
    for (double& bin : h)
        bin /= total;
    return h;
}

}  // namespace

SceneChange measure_scene_change(const Frame& a, const Frame& b) {
    const cv::Mat small_a = small_copy(a);
    const cv::Mat small_b = small_copy(b);

    SceneChange change;
    cv::Mat grey_a;
    cv::Mat grey_b;
    cv::cvtColor(small_a, grey_a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(small_b, grey_b, cv::COLOR_BGR2GRAY);
    if (grey_a.size() == grey_b.size()) {
        change.grey_difference =
            cv::norm(grey_a, grey_b, cv::NORM_L1) / static_cast<double>(grey_a.total());
    } else {
        change.grey_difference = 255.0;  // a change of size is a change of source
    }

    const Histogram ha = colour_histogram(small_a);
    const Histogram hb = colour_histogram(small_b);
    double distance = 0.0;
    for (size_t i = 0; i < ha.size(); ++i)
        distance += std::abs(ha[i] - hb[i]);
    change.colour_distance = distance / 2.0;
    return change;
}

bool is_scene_cut(const SceneChange& change) {
    return change.grey_difference > kCutGreyThreshold &&
           change.colour_distance > kCutColourThreshold;
}

bool is_scene_cut(const Frame& a, const Frame& b) {
    return is_scene_cut(measure_scene_change(a, b));
}

namespace {

Frame frame_across_cut(const Frame& a, const Frame& b, int k, int j) {
    // t = j/k < 1/2 exactly when 2j < k, with no rounding of t involved.
    return 2 * j < k ? a.clone() : b.clone();
}

}  // namespace

FrameSequence frames_across_cut(const Frame& a, const Frame& b, int k) {
    FrameSequence out;
    out.reserve(static_cast<size_t>(std::max(0, k - 1)));
    for (int j = 1; j < k; ++j)
        out.push_back(frame_across_cut(a, b, k, j));
    return out;
}

PairFrameMaker::PairFrameMaker(const Frame& a, const Frame& b, int k, InterpolationMethod method)
    : a_(a), b_(b), k_(k), cut_(k > 1 && is_scene_cut(a, b)) {
    if (!cut_)
        inside_.emplace(a, b, k, method);
}

Frame PairFrameMaker::frame_at(double t, Reporter& reporter) const {
    if (cut_)
        return t < 0.5 ? a_.clone() : b_.clone();
    return inside_->frame_at(t, reporter);
}

Frame PairFrameMaker::frame(int j, Reporter& reporter) const {
    return cut_ ? frame_across_cut(a_, b_, k_, j) : inside_->frame(j, reporter);
}

QString scene_cut_summary_line(int cuts) {
    if (cuts <= 0)
        return {};
    return QStringLiteral("✂️ 检测到 %1 处场景切换，切换处不做插帧").arg(cuts);
}

}  // namespace corvanta
