// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/mat_image.h"

#include <opencv2/core.hpp>

namespace corvanta {

QImage qimage_from_bgr(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.depth() != CV_8U) return {};
    const int bytes_per_line = static_cast<int>(bgr.step);
    switch (bgr.channels()) {
        case 1:
            return QImage(bgr.data, bgr.cols, bgr.rows, bytes_per_line, QImage::Format_Grayscale8)
                .copy();
        case 3:
            // BGR888 is the same byte order as OpenCV's three-channel frames.
            return QImage(bgr.data, bgr.cols, bgr.rows, bytes_per_line, QImage::Format_BGR888)
                .copy();
        case 4: {
            // ARGB32 on a little-endian machine is B, G, R, A in memory.
            return QImage(bgr.data, bgr.cols, bgr.rows, bytes_per_line, QImage::Format_ARGB32)
                .copy();
        }
        default:
            return {};
    }
}

}  // namespace corvanta
