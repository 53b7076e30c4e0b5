// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

namespace cv {
class Mat;
}

namespace corvanta {

// The one adapter between OpenCV and Qt pixels. OpenCV keeps B, G, R (and A) order; the
// result is a deep copy that owns its pixels. 8-bit 1, 3 and 4-channel matrices.
QImage qimage_from_bgr(const cv::Mat& bgr);

}  // namespace corvanta
