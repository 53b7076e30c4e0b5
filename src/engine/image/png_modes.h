// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// PNG files in the modes OpenCV's encoder cannot write: palette and grey with alpha. OpenCV
// writes every picture with more than one channel as RGB or RGBA, so a palette or grey-with-
// alpha picture re-saved as PNG would change its mode (and grow several times) on the way.
namespace corvanta::png {

// A palette PNG of a picture with at most 256 distinct colours (B, G, R or B, G, R, A pixels, as
// the decoder expanded them); a tRNS chunk carries the alpha where some colour is not opaque.
// None when the picture holds more colours than a palette can.
std::optional<std::vector<uchar>> encode_palette(const cv::Mat& pixels, int compression);

// A grey-with-alpha PNG (colour type 4) of a two-channel grey, alpha matrix.
std::vector<uchar> encode_grey_alpha(const cv::Mat& pixels, int compression);

}  // namespace corvanta::png
