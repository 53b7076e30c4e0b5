#include "engine/video/enhancement.h"

#include <vector>

#include <opencv2/imgproc.hpp>

namespace corvanta {

Frame enhance_frame(const Frame& frame) {
    cv::Mat yuv;
    cv::cvtColor(frame, yuv, cv::COLOR_BGR2YUV);
    std::vector<cv::Mat> planes;
    cv::split(yuv, planes);
    // A fresh operator per frame keeps the function free of shared state, so frames can be
    // enhanced side by side; creating one costs next to nothing.
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    clahe->apply(planes[0], planes[0]);
    cv::merge(planes, yuv);
    Frame out;
    cv::cvtColor(yuv, out, cv::COLOR_YUV2BGR);
    return out;
}

}  // namespace corvanta
