// SPDX-License-Identifier: GPL-3.0-or-later
// The blends run vector by vector over row bands in parallel, with the leftovers of a row done
// value by value. These cases put pixels in every position that can go wrong: rows shorter than
// a vector, rows that end partway through one, 1-pixel-wide pictures, pictures of several
// bands, and every channel layout; each result must equal the plain per-pixel formula.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/image/enhance_steps.h"

using namespace corvanta::enhance;

namespace {

uchar rounded(float value) {
    return static_cast<uchar>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

bool has_alpha(const cv::Mat& m) {
    return m.channels() == 2 || m.channels() == 4;
}

// Noise over the whole range (so the clamps are reached) with flat patches (so the unsharp
// threshold and the mean pixel are met too).
cv::Mat noisy(cv::Size size, int channels) {
    cv::Mat m(size, CV_8UC(channels));
    // The seed comes from the size and the channel count, so every run sees the same noise: 17 ×
    // 131 with 3 channels gives 17000 + 1310 + 3 = 18313.
    cv::RNG rng(static_cast<uint64>(size.width * 1000 + size.height * 10 + channels));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    m(cv::Rect(0, 0, std::min(size.width, 5), std::min(size.height, 5)))
        .setTo(cv::Scalar::all(128));
    return m;
}

// Moves each colour away from the pixel's luma by the factor f. With a luma of 136 and f = 1.7, a
// value of 200 becomes 136 + 1.7·64 = 244.8, so 245. A fourth channel keeps the value it got from
// the clone.
cv::Mat colour_reference(const cv::Mat& in, float f) {
    cv::Mat out = in.clone();
    for (int y = 0; y < in.rows; ++y) {
        for (int x = 0; x < in.cols; ++x) {
            const uchar* p = in.ptr<uchar>(y, x);
            uchar* o = out.ptr<uchar>(y, x);
            const float d = static_cast<float>(luma(p[0], p[1], p[2]));
            for (int c = 0; c < 3; ++c)
                o[c] = rounded(d + f * (static_cast<float>(p[c]) - d));
        }
    }
    return out;
}

cv::Mat sharpness_reference(const cv::Mat& in, float f) {
    cv::Mat out = in.clone();
    const int colours = has_alpha(in) ? in.channels() - 1 : in.channels();
    // Only pixels with all eight neighbours are computed; the outer ring stays as cloned. A
    // picture less than 3 pixels wide or high therefore comes back unchanged.
    for (int y = 1; y + 1 < in.rows; ++y) {
        for (int x = 1; x + 1 < in.cols; ++x) {
            for (int c = 0; c < colours; ++c) {
                // The loop below adds the centre once more, which makes its weight 5; with eight
                // neighbours of weight 1 the sum is divided by 13.
                int sum = 4 * in.ptr<uchar>(y, x)[c];
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += in.ptr<uchar>(y + dy, x + dx)[c];
                }
                // Adding 6, half of 13 rounded down, makes the integer division round to nearest:
                // 530 gives 536 / 13 = 41.
                const float s = static_cast<float>((sum + 6) / 13);
                out.ptr<uchar>(y, x)[c] =
                    rounded(s + f * (static_cast<float>(in.ptr<uchar>(y, x)[c]) - s));
            }
        }
    }
    return out;
}

cv::Mat unsharp_reference(const cv::Mat& in, double radius, int percent, int threshold) {
    cv::Mat blurred;
    cv::GaussianBlur(in, blurred, cv::Size(0, 0), radius, radius, cv::BORDER_REPLICATE);
    cv::Mat out = in.clone();
    // Walks over all bytes as one run, alpha included. That needs pictures without gaps between
    // rows, which noisy() and clone() provide.
    for (size_t i = 0; i < in.total() * in.elemSize(); ++i) {
        const int v = in.data[i];
        const int d = v - blurred.data[i];
        // A difference equal to the threshold still counts as none. Beyond it the division
        // truncates towards zero: with 50 percent, a difference of 29 adds 14 and one of -29 takes
        // away 14.
        if (std::abs(d) > threshold)
            out.data[i] = static_cast<uchar>(std::clamp(v + d * percent / 100, 0, 255));
    }
    return out;
}

int mean_luma_reference(const cv::Mat& in) {
    double sum = 0;
    for (int y = 0; y < in.rows; ++y) {
        for (int x = 0; x < in.cols; ++x) {
            const uchar* p = in.ptr<uchar>(y, x);
            sum += in.channels() <= 2 ? p[0] : luma(p[0], p[1], p[2]);
        }
    }
    return static_cast<int>(std::floor(sum / static_cast<double>(in.total()) + 0.5));
}

cv::Mat hue_reference(const cv::Mat& in) {
    cv::Mat hsv;
    // The FULL variants spread the hue circle over 0..255, so the way back has to use the matching
    // one or every hue would shift.
    cv::cvtColor(in, hsv, cv::COLOR_BGR2HSV_FULL);
    hsv.forEach<cv::Vec3b>(
        [](cv::Vec3b& p, const int*) { p[0] = static_cast<uchar>(stepped_hue(p[0])); });
    cv::Mat out;
    cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR_FULL);
    return out;
}

::testing::AssertionResult same(const cv::Mat& actual, const cv::Mat& expected) {
    if (actual.size() != expected.size() || actual.type() != expected.type())
        return ::testing::AssertionFailure() << "size or type differs";
    cv::Mat diff;
    // reshape(1) lays the channels side by side as single values, which findNonZero needs. The
    // reported value is thus 3·x + c for three channels: value 7 is channel 1 of pixel 2.
    cv::compare(actual.reshape(1), expected.reshape(1), diff, cv::CMP_NE);
    std::vector<cv::Point> where;
    cv::findNonZero(diff, where);
    if (where.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where.size() << " values differ, first at row "
                                         << where[0].y << ", value " << where[0].x;
}

}  // namespace

TEST(EnhanceRows, EveryPositionOfEveryRowMatchesThePlainFormula) {
    // Sizes are width × height. Widths of 15, 16 and 17 lie around a 16-byte vector for one
    // channel, and the heights from 131 up are there for several bands.
    const cv::Size sizes[] = {{1, 1},  {1, 150},  {2, 3},    {15, 4},
                              {16, 5}, {17, 131}, {33, 200}, {70, 2}};
    for (const cv::Size size : sizes) {
        for (int channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(::testing::Message() << size << " × " << channels);
            const cv::Mat in = noisy(size, channels);

            EXPECT_EQ(mean_luma(in), mean_luma_reference(in));
            EXPECT_TRUE(same(sharpness_blend(in, 1.1), sharpness_reference(in, 1.1f)));
            EXPECT_TRUE(same(sharpness_blend(in, 2.5), sharpness_reference(in, 2.5f)));
            EXPECT_TRUE(same(unsharp_mask(in, 0.8, 50, 1), unsharp_reference(in, 0.8, 50, 1)));
            EXPECT_TRUE(same(unsharp_mask(in, 1.2, 90, 2), unsharp_reference(in, 1.2, 90, 2)));
            if (channels >= 3) {
                EXPECT_TRUE(same(colour_blend(in, 1.05), colour_reference(in, 1.05f)));
                EXPECT_TRUE(same(colour_blend(in, 1.7), colour_reference(in, 1.7f)));
                // hue_step returns three channels even for a picture with alpha, so the reference
                // gets the picture without it. The conversion allocates a new matrix for the
                // different type, so in keeps its pixels although bgr shared them.
                cv::Mat bgr = in;
                if (channels == 4)
                    cv::cvtColor(in, bgr, cv::COLOR_BGRA2BGR);
                EXPECT_TRUE(same(hue_step(in), hue_reference(bgr)));
            }
        }
    }
}
