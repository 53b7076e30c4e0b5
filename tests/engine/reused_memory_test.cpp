// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "engine/platform/reused_memory.h"

using namespace corvanta;

// While a job runs, a large buffer freed by one Mat is handed to the next Mat of that size; Mats
// that outlive the job, small ones and ones over foreign memory are freed as usual (the sanitizer
// builds catch a double or wrong free here).
TEST(FrameMemory, ReusesLargeBuffersDuringAJobAndReleasesEverythingAfter) {
    cv::Mat outliving;
    {
        const ReusedMemory memory;
        const uchar* first = nullptr;
        {
            cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(1, 2, 3));
            first = frame.data;
        }
        cv::Mat again(1080, 1920, CV_8UC3);
        EXPECT_EQ(again.data, first);

        cv::Mat other_size(720, 1280, CV_32FC2);
        EXPECT_NE(other_size.data, first);
        other_size.setTo(cv::Scalar(0.5f, -0.5f));
        EXPECT_EQ(other_size.at<cv::Vec2f>(719, 1279), cv::Vec2f(0.5f, -0.5f));

        std::vector<uchar> foreign(64 * 48 * 3, 7);
        { const cv::Mat wrapped(48, 64, CV_8UC3, foreign.data()); }
        EXPECT_EQ(foreign.back(), 7);

        const cv::Mat small(8, 8, CV_8UC1, cv::Scalar(9));
        EXPECT_EQ(cv::sum(small)[0], 8 * 8 * 9);
        outliving = again;
    }
    outliving.setTo(cv::Scalar(4, 5, 6));
    EXPECT_EQ(outliving.at<cv::Vec3b>(1079, 1919), cv::Vec3b(4, 5, 6));
}

// The smallest cap of the live users holds: a buffer freed while a job asks for less spare than
// it is large goes back to the system (a fresh mapping reads as zeros, a kept block keeps what
// it held), and buffers are kept again once that job is gone.
TEST(FrameMemory, KeepsNoMoreSpareThanTheSmallestCapAsks) {
    const ReusedMemory memory;
    const auto freed_then_taken = [] {
        { const cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(7, 7, 7)); }
        const cv::Mat taken(1080, 1920, CV_8UC3);
        return taken.at<cv::Vec3b>(540, 960)[0];
    };
    {
        const ReusedMemory tight(size_t{1} << 20);
        EXPECT_EQ(freed_then_taken(), 0);
    }
    EXPECT_EQ(freed_then_taken(), 7);
}
