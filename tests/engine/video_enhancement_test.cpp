// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/video/enhancement.h"

using namespace corvanta;

// The enhancement written out plainly (all three planes split, the luma equalised, all merged
// back) against the engine's form, which moves only the luma plane. Odd sizes too, where the
// tiles do not divide the frame.
TEST(Enhancement, EqualsEqualisingTheSplitLumaPlane) {
    for (const cv::Size size : {cv::Size(96, 64), cv::Size(101, 37)}) {
        Frame frame(size, CV_8UC3);
        cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
        cv::GaussianBlur(frame, frame, {7, 7}, 2.0);

        cv::Mat yuv;
        cv::cvtColor(frame, yuv, cv::COLOR_BGR2YUV);
        std::vector<cv::Mat> planes;
        cv::split(yuv, planes);
        cv::createCLAHE(2.0, cv::Size(8, 8))->apply(planes[0], planes[0]);
        cv::merge(planes, yuv);
        Frame expected;
        cv::cvtColor(yuv, expected, cv::COLOR_YUV2BGR);

        const Frame before = frame.clone();
        const Frame got = enhance_frame(frame);
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0) << size;
        EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0) << "input changed";
    }
}
