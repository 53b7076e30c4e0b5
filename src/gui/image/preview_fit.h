// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/image/picture.h"

namespace corvanta {

// One half of the comparison canvas: 430 × 400 (half of 900 less 20, by the full 400 height).
inline constexpr int kPreviewBoxWidth = 430;
inline constexpr int kPreviewBoxHeight = 400;

// The picture scaled by min(430 / W, 400 / H), fractions dropped; small pictures grow. A side
// that would drop to 0 (a very long, thin picture) is kept at 1 pixel so it can still be drawn.
cv::Size fitted_size(cv::Size picture);

// The picture resampled to `size` for the screen, in B, G, R (A) order (or one grey plane):
// area averaging when shrinking, so large photographs do not alias, Lanczos when enlarging.
cv::Mat fit_for_display(const Picture& picture, cv::Size size);

}  // namespace corvanta
