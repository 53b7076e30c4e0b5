// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "gui/image/preview_fit.h"

using namespace corvanta;

// Checks how a picture is scaled into a box of 430 by 400: first the size arithmetic alone, then
// the resampled pixels, then the channel count that each colour mode is displayed with.
TEST(PreviewFit, FittedSizesDropFractionsAndNeverReachZero) {
    // 800x600 scales by 430/800 = 0.5375, so the height 322.5 drops to 322; 440320x3 would get
    // height 0 and is held at 1.
    const std::pair<cv::Size, cv::Size> cases[] = {
        {{800, 600}, {430, 322}}, {{640, 360}, {430, 241}}, {{360, 640}, {225, 400}},
        {{100, 100}, {400, 400}}, {{430, 400}, {430, 400}}, {{4000, 3000}, {430, 322}},
        {{440320, 3}, {430, 1}},  {{2, 30000}, {1, 400}},
    };
    for (const auto& [picture, fitted] : cases)
        EXPECT_EQ(fitted_size(picture), fitted) << picture;
}

TEST(PreviewFit, ShrinkingAveragesInsteadOfAliasing) {
    // A one-pixel checkerboard halved must come out as even grey, not as one of its colours.
    cv::Mat board(800, 860, CV_8UC3);
    board.forEach<cv::Vec3b>([](cv::Vec3b& p, const int* at) {
        p = cv::Vec3b::all(static_cast<uchar>(((at[0] + at[1]) % 2) * 255));
    });
    const cv::Mat shown = fit_for_display({board, ColorMode::RGB}, fitted_size(board.size()));
    ASSERT_EQ(shown.size(), cv::Size(430, 400));
    double low = 0, high = 0;
    // minMaxLoc takes multi-channel input only without positions or a mask; one channel covers
    // every colour value. Each 2x2 block holds two 0s and two 255s, averaging 127.5.
    cv::minMaxLoc(shown.reshape(1), &low, &high);
    EXPECT_GE(low, 120);
    EXPECT_LE(high, 135);
}

TEST(PreviewFit, ShowsEveryModeAsSomethingQtCanDraw) {
    // The number is the expected channel count: grey with alpha grows from 2 to 4, while plain
    // grey stays at 1.
    const std::pair<Picture, int> cases[] = {
        {{cv::Mat(12, 16, CV_8UC1, cv::Scalar(9)), ColorMode::L}, 1},
        {{cv::Mat(12, 16, CV_8UC2, cv::Scalar(9, 200)), ColorMode::LA}, 4},
        {{cv::Mat(12, 16, CV_8UC3, cv::Scalar(9, 9, 9)), ColorMode::P}, 3},
        {{cv::Mat(12, 16, CV_8UC4, cv::Scalar::all(9)), ColorMode::RGBA}, 4},
        {{cv::Mat(12, 16, CV_8UC3, cv::Scalar(0, 255, 255)), ColorMode::HSV}, 3},
    };
    for (const auto& [picture, channels] : cases) {
        const cv::Mat shown = fit_for_display(picture, {400, 300});
        EXPECT_EQ(shown.size(), cv::Size(400, 300));
        EXPECT_EQ(shown.channels(), channels) << mode_name(picture.mode).toStdString();
    }
}
