// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

// One row of each blend of our own, vectorised with OpenCV's universal intrinsics and finished
// value by value where the row does not fill a whole vector. The vector and the scalar paths
// compute the same float and integer operations in the same order, so a pixel's result never
// depends on where it falls in the row. Channel layouts as in enhance_steps.h.
namespace corvanta::enhance::rows {

// The rounding every blend uses: clamp to 0..255, then half up.
inline uchar round_clamp(float value) {
    return static_cast<uchar>(std::min(std::max(value, 0.0f), 255.0f) + 0.5f);
}

// d + f·(v − d), rounded.
inline uchar blend_value(float v, float d, float f) {
    return round_clamp(d + f * (v - d));
}

// Sum over the row of each pixel's luma (B, G, R or B, G, R, A).
std::uint64_t luma_sum(const uchar* src, int channels, int width);

// d = the pixel's luma; B, G, R or B, G, R, A, alpha copied.
void colour_blend(const uchar* src, uchar* dst, int channels, int width, float factor);

// The values from the second to the last-but-one pixel of a row (the outermost columns are the
// caller's), d = the centre-five smoothing of the 3 × 3 neighbourhood; alpha copied.
void sharpness_blend(const uchar* above, const uchar* here, const uchar* below, uchar* dst,
                     int channels, int width, float factor);

// `values` channel values, each against its blurred value.
void unsharp(const uchar* src, const uchar* blurred, uchar* dst, int values, int percent,
             int threshold);

// The hue of every pixel of an H, S, V row through stepped_hue, in place.
void step_hue(uchar* hsv, int width);

}  // namespace corvanta::enhance::rows
