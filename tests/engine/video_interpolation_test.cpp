#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/video/interpolation.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using corvanta::testing::RecordingReporter;

namespace {

// A textured frame whose pattern moves by `shift` pixels, so the flow is real.
Frame moving_frame(int shift, cv::Size size = {96, 64}) {
    Frame f(size, CV_8UC3);
    for (int y = 0; y < f.rows; ++y) {
        for (int x = 0; x < f.cols; ++x) {
            const int u = x - shift;
            f.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((u * 7 + y * 3) % 256),
                                              static_cast<uchar>((u * u + y * 5) % 256),
                                              static_cast<uchar>(((u / 8 + y / 8) % 2) * 200));
        }
    }
    cv::GaussianBlur(f, f, {5, 5}, 1.5);
    return f;
}

bool same_bytes(const Frame& a, const Frame& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

FrameSequence moving_sequence(int n) {
    FrameSequence frames;
    for (int i = 0; i < n; ++i)
        frames.push_back(moving_frame(3 * i));
    return frames;
}

}  // namespace

TEST(Interpolation, CountIsNMinusOneTimesKPlusOneWithOriginalsAtMultiplesOfK) {
    for (int k : {2, 4, 8, 14}) {
        for (int n : {0, 1, 2, 3}) {
            RecordingReporter reporter;
            const FrameSequence in = moving_sequence(n);
            const FrameSequence out =
                corvanta_frame_interpolation(in, reporter, k, InterpolationMethod::Linear);
            const size_t expected = n >= 2 ? static_cast<size_t>((n - 1) * k + 1) : in.size();
            ASSERT_EQ(out.size(), expected) << "k=" << k << " n=" << n;
            for (int i = 0; i < n && n >= 2; ++i) {
                EXPECT_EQ(out[static_cast<size_t>(i * k)].data, in[static_cast<size_t>(i)].data);
            }
            if (n < 2) {
                EXPECT_TRUE(reporter.logs().isEmpty());
            } else {
                EXPECT_EQ(
                    reporter.logs(),
                    (QStringList{QStringLiteral("🚀 开始自适应插帧 (x%1)").arg(k),
                                 QStringLiteral("✅ 插帧完成: %1 → %2 帧").arg(n).arg(expected)}));
            }
        }
    }
}

// The flow of a pair is computed once for all its in-between frames; every frame must still be
// exactly what computing the flow anew at its own t gives, at its position i·k + j.
TEST(Interpolation, FlowOnceMatchesRecomputingForEveryFrameByteForByte) {
    const FrameSequence in = moving_sequence(3);
    for (int k : {4, 14}) {
        RecordingReporter reporter;
        const FrameSequence out = corvanta_frame_interpolation(in, reporter, k);
        for (int i = 0; i + 1 < 3; ++i) {
            for (int j = 1; j < k; ++j) {
                const double t = static_cast<double>(j) / k;
                const Frame single = interpolate_frame(in[static_cast<size_t>(i)],
                                                       in[static_cast<size_t>(i + 1)], reporter, t);
                EXPECT_TRUE(same_bytes(out[static_cast<size_t>(i * k + j)], single))
                    << "k=" << k << " i=" << i << " j=" << j;
            }
        }
        // The frames really moved: the middle one is neither neighbour.
        EXPECT_FALSE(same_bytes(out[static_cast<size_t>(k / 2)], in[0]));
        EXPECT_FALSE(same_bytes(out[static_cast<size_t>(k / 2)], in[1]));
    }
}

// Identical frames have zero flow, so only the double blend can change a value: at k = 14 and
// t = 3/14 a 15 blends to 14.999999999999998 and truncates to 14; at 2, 4 and 8 never.
TEST(Interpolation, IdenticalFramesComeBackExceptWhereTheBlendFallsBelowAWholeNumber) {
    const Frame flat(32, 48, CV_8UC3, cv::Scalar(15, 15, 15));
    RecordingReporter reporter;
    for (int k : {2, 4, 8}) {
        for (int j = 1; j < k; ++j) {
            EXPECT_TRUE(same_bytes(interpolate_frame(flat, flat, reporter, double(j) / k), flat));
        }
    }
    const Frame at_3_14 = interpolate_frame(flat, flat, reporter, 3.0 / 14);
    EXPECT_EQ(at_3_14.at<cv::Vec3b>(10, 10), cv::Vec3b(14, 14, 14));
    EXPECT_TRUE(reporter.logs().isEmpty());
}

TEST(Interpolation, PairOfDifferentSizesLogsFallbackThenCopyAtEveryPosition) {
    const Frame small = moving_frame(0, {64, 48});
    const Frame large = moving_frame(0, {96, 64});
    RecordingReporter reporter;
    const FrameSequence out = corvanta_frame_interpolation({small, large}, reporter, 4);
    ASSERT_EQ(out.size(), 5u);
    for (int j = 1; j < 4; ++j)
        EXPECT_TRUE(same_bytes(out[static_cast<size_t>(j)], small));
    const QStringList logs = reporter.logs();
    ASSERT_EQ(logs.size(), 2 + 2 * 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(logs[1 + 2 * j].startsWith(
            QStringLiteral("⚠️ 光流插帧失败，回退到线性插值: ")));
        EXPECT_TRUE(
            logs[2 + 2 * j].startsWith(QStringLiteral("⚠️ 插帧失败，复制前一帧: ")));
    }
}

TEST(Interpolation, LinearMethodIsARoundedWeightedBlendWithoutFlow) {
    const Frame a(8, 8, CV_8UC3, cv::Scalar(100, 0, 255));
    const Frame b(8, 8, CV_8UC3, cv::Scalar(103, 255, 0));
    RecordingReporter reporter;
    const FrameSequence out = interpolate_pair(a, b, 4, InterpolationMethod::Linear, reporter);
    ASSERT_EQ(out.size(), 3u);
    // 100·0.75 + 103·0.25 = 100.75 rounds to 101, where the flow path would truncate to 100.
    EXPECT_EQ(out[0].at<cv::Vec3b>(0, 0), cv::Vec3b(101, 64, 191));
    EXPECT_EQ(interpolation_method_from(QStringLiteral("linear")), InterpolationMethod::Linear);
    EXPECT_EQ(interpolation_method_from(QStringLiteral("optical")), InterpolationMethod::Optical);
}

TEST(Interpolation, FarOutsideSamplesReadAsBlackSoOnlyTheSecondFrameRemains) {
    // A flow pointing far out of the frame samples nothing but the constant black border.
    const Frame a(16, 16, CV_8UC3, cv::Scalar(200, 200, 200));
    const Frame b(16, 16, CV_8UC3, cv::Scalar(99, 99, 99));
    const cv::Mat flow(16, 16, CV_32FC2, cv::Scalar(1000.0f, 0.0f));
    const Frame out = warp_and_blend(a, b, flow, 0.5);
    EXPECT_EQ(out.at<cv::Vec3b>(8, 8), cv::Vec3b(49, 49, 49));  // 99 · 0.5 = 49.5, truncated
}

// The in-between frame's formula written out plainly, channel by channel, against the engine's
// faster form (maps once, one three-channel remap, blend over whole rows).
TEST(Interpolation, WarpAndBlendMatchesThePerChannelFormula) {
    const Frame a = moving_frame(0);
    const Frame b = moving_frame(5);
    cv::Mat flow(a.size(), CV_32FC2);
    cv::randu(flow, cv::Scalar(-20.0f, -20.0f), cv::Scalar(20.0f, 20.0f));
    for (double t : {0.25, 0.5, 3.0 / 14}) {
        cv::Mat map_x(a.size(), CV_32F);
        cv::Mat map_y(a.size(), CV_32F);
        for (int y = 0; y < a.rows; ++y) {
            for (int x = 0; x < a.cols; ++x) {
                const cv::Vec2f d = flow.at<cv::Vec2f>(y, x);
                map_x.at<float>(y, x) = static_cast<float>(x) + d[0] * static_cast<float>(t);
                map_y.at<float>(y, x) = static_cast<float>(y) + d[1] * static_cast<float>(t);
            }
        }
        std::vector<cv::Mat> a_ch;
        std::vector<cv::Mat> b_ch;
        cv::split(a, a_ch);
        cv::split(b, b_ch);
        // Two rounded products and a rounded sum, as plain double arithmetic does it (OpenCV's
        // own addWeighted on doubles may fuse them and differ in the last bit).
        Frame expected(a.size(), CV_8UC3);
        for (int c = 0; c < 3; ++c) {
            cv::Mat warped;
            cv::remap(a_ch[static_cast<size_t>(c)], warped, map_x, map_y, cv::INTER_LINEAR);
            for (int y = 0; y < a.rows; ++y) {
                for (int x = 0; x < a.cols; ++x) {
                    const double v = warped.at<uchar>(y, x) * (1.0 - t) +
                                     b_ch[static_cast<size_t>(c)].at<uchar>(y, x) * t;
                    expected.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
                }
            }
        }
        EXPECT_TRUE(same_bytes(warp_and_blend(a, b, flow, t), expected)) << "t=" << t;
    }
}
