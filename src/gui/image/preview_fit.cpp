// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/image/preview_fit.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace corvanta {

// Works out how large a picture appears in the preview box and produces pixels of that size. One
// scale serves both sides, so proportions hold: 1720 × 1001 gives min(0.25, 0.3996) = 0.25, hence
// 430 × 250. An empty picture yields 1 × 1.
cv::Size fitted_size(cv::Size picture) {
    if (picture.width <= 0 || picture.height <= 0)
        return {1, 1};
    const double scale = std::min(static_cast<double>(kPreviewBoxWidth) / picture.width,
                                  static_cast<double>(kPreviewBoxHeight) / picture.height);
    const auto side = [scale](int length) {
        return std::max(1, static_cast<int>(static_cast<double>(length) * scale));
    };
    return {side(picture.width), side(picture.height)};
}

cv::Mat fit_for_display(const Picture& picture, cv::Size size) {
    // Grey and colour are shown as they are; grey with alpha, HSV (and anything odd) as the
    // colour they mean.
    const int channels = picture.pixels.channels();
    const bool as_is =
        channels == 1 || ((channels == 3 || channels == 4) && picture.mode != ColorMode::HSV);
    const cv::Mat source = as_is ? picture.pixels : to_color(picture).pixels;
    // Assigning a cv::Mat shares its pixels, so the clone gives the caller a buffer of its own
    // here, as the resize below does.
    if (source.size() == size)
        return source.clone();
    const bool shrinking = size.width <= source.cols && size.height <= source.rows;
    cv::Mat out;
    cv::resize(source, out, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LANCZOS4);
    return out;
}

}  // namespace corvanta
