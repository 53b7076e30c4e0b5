// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace corvanta::enhance {

// Non-local means of one or two 8-bit planes of the same size, the patches' squared
// distances summed over the planes: byte for byte what OpenCV's fastNlMeansDenoising makes of
// the same planes interleaved (its weights, its integer sums, its rounding and its mirrored
// border), but reckoned offset by offset over a tile of pixels at once, so that the compiler
// can vectorise every pass, where OpenCV walks the search window pixel by pixel. Any rows can
// be denoised on their own, on any thread: the result does not depend on how rows are split.
class NlmPlanes {
public:
    NlmPlanes(const std::vector<cv::Mat>& planes, float h, int template_size, int search_size);

    int rows() const { return rows_; }
    // Denoises rows [first, end) of every plane into the same rows of `out` (one 8-bit plane
    // each, allocated by the caller at full size).
    void denoise_rows(int first, int end, std::vector<cv::Mat>& out) const;

private:
    std::vector<cv::Mat> padded_;  // each plane with a mirrored border of border_ pixels
    std::vector<int> weights_;     // by the patch's mean distance; zero from weights_.size() - 1
    int shift_ = 0;                // the sum of a patch's distances >> shift_ is its mean, nearly
    int rows_ = 0;
    int cols_ = 0;
    int template_half_ = 0;
    int search_half_ = 0;
    int border_ = 0;
};

}  // namespace corvanta::enhance
