// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/enhancement.h"

#include <opencv2/imgproc.hpp>

namespace corvanta {

Frame enhance_frame(const Frame& frame) {
    cv::Mat yuv;
    cv::cvtColor(frame, yuv, cv::COLOR_BGR2YUV);
    // Only the luma plane is taken out and put back; U and V stay where they are.
    cv::Mat luma;
    cv::extractChannel(yuv, luma, 0);
    // A fresh operator per frame keeps the function free of shared state, so frames can be
    // enhanced side by side; creating one costs next to nothing.
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    clahe->apply(luma, luma);
    cv::insertChannel(luma, yuv, 0);
    Frame out;
    cv::cvtColor(yuv, out, cv::COLOR_YUV2BGR);
    return out;
}

}  // namespace corvanta
