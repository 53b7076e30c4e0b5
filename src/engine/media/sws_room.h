// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

namespace corvanta {

// libswscale's SIMD loops store a few bytes past the last pixel they write, as FFmpeg's own
// padded buffers allow. A picture of its own size has no such room: a 2×2 or 3×3 frame had the
// heap behind it overwritten, which crashed the program later somewhere else. A picture made
// here has room behind its last row; it is a view of the first `rows` rows of a larger buffer.
cv::Mat sws_destination(int rows, int cols, int type);

}  // namespace corvanta
