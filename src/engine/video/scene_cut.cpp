// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/scene_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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

SceneSample::SceneSample(const Frame& frame) {
    static_assert(std::tuple_size_v<decltype(histogram_)> == kBins * kBins * kBins);
    cv::Mat small = small_copy(frame);
    // Frames deeper than 8 bits are measured on their top 8: the thresholds are in 8-bit levels.
    if (small.depth() == CV_16U)
        small.convertTo(small, CV_8U, 1.0 / 257.0);
    cv::cvtColor(small, grey_, cv::COLOR_BGR2GRAY);
    histogram_ = colour_histogram(small);
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(grey_, mean, deviation);
    spread_ = deviation[0];
}

SceneChange measure_scene_change(const SceneSample& a, const SceneSample& b) {
    SceneChange change;
    if (a.grey_.size() == b.grey_.size()) {
        change.grey_difference =
            cv::norm(a.grey_, b.grey_, cv::NORM_L1) / static_cast<double>(a.grey_.total());
    } else {
        change.grey_difference = 255.0;  // a change of size is a change of source
    }
    double distance = 0.0;
    for (size_t i = 0; i < a.histogram_.size(); ++i)
        distance += std::abs(a.histogram_[i] - b.histogram_[i]);
    change.colour_distance = distance / 2.0;
    change.least_spread = std::min(a.spread_, b.spread_);
    return change;
}

SceneChange measure_scene_change(const Frame& a, const Frame& b) {
    return measure_scene_change(SceneSample(a), SceneSample(b));
}

bool is_scene_cut(const SceneChange& change, std::optional<double> recent_motion) {
    if (change.grey_difference <= kCutGreyThreshold)
        return false;
    if (change.colour_distance > kCutColourThreshold || change.least_spread < kBlankSpread)
        return true;
    return recent_motion && change.grey_difference > kJumpRatio * (*recent_motion + kJumpFloor);
}

bool is_scene_cut(const Frame& a, const Frame& b) {
    return is_scene_cut(measure_scene_change(a, b));
}

CutFinder::CutFinder(const Frame& first) : previous_(first) {}

bool CutFinder::next(const Frame& frame) {
    SceneSample sample(frame);
    last_ = measure_scene_change(previous_, sample);
    last_recent_.reset();
    if (!greys_.empty())
        last_recent_ = *std::max_element(greys_.begin(), greys_.end());
    greys_.push_back(last_.grey_difference);
    if (greys_.size() > static_cast<size_t>(kRecentPairs))
        greys_.pop_front();
    previous_ = std::move(sample);
    return is_scene_cut(last_, last_recent_);
}

// The new shot starts at its own first frame's time, not half a frame before: shown earlier, a
// flash or a cut would run ahead of its sound, a little more with every pass.
FrameSequence frames_across_cut(const Frame& a, int k) {
    FrameSequence out;
    out.reserve(static_cast<size_t>(std::max(0, k - 1)));
    for (int j = 1; j < k; ++j)
        out.push_back(a.clone());
    return out;
}

PairFrameMaker::PairFrameMaker(const Frame& a, const Frame& b, int k, InterpolationMethod method)
    : PairFrameMaker(a, b, k, method, k > 1 && is_scene_cut(a, b)) {}

PairFrameMaker::PairFrameMaker(const Frame& a, const Frame& b, int k, InterpolationMethod method,
                               bool cut)
    : a_(a), cut_(cut) {
    if (!cut_)
        inside_.emplace(a, b, k, method);
}

Frame PairFrameMaker::frame_at(double t, Reporter& reporter) const {
    if (cut_)
        return a_.clone();  // as frames_across_cut, for any t before the later frame's time
    return inside_->frame_at(t, reporter);
}

Frame PairFrameMaker::frame(int j, Reporter& reporter) const {
    return cut_ ? a_.clone() : inside_->frame(j, reporter);
}

QString scene_cut_summary_line(int cuts) {
    if (cuts <= 0)
        return {};
    return QStringLiteral("✂️ 检测到 %1 处场景切换，切换处不做插帧").arg(cuts);
}

}  // namespace corvanta
