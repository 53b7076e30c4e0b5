// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/splat.h"

namespace corvanta::interp {

// Starts at zero because splat only adds, which lets several flows be gathered in the same sums.
cv::Mat padded_sums(cv::Size size) {
    return cv::Mat(size.height + 2, size.width + 2, CV_32FC3, cv::Scalar::all(0.0));
}

// A view on the same data, not a copy: writing to it changes the padded sums.
cv::Mat inside(const cv::Mat& padded) {
    return padded(cv::Rect(1, 1, padded.cols - 2, padded.rows - 2));
}

void splat(const MotionField& flow, const cv::Mat* fit, float share, float sign, float trust,
           cv::Mat& padded) {
    const int rows = flow.rows();
    const int cols = flow.cols();
    CV_Assert(padded.rows == rows + 2 && padded.cols == cols + 2 && padded.type() == CV_32FC3);
    const cv::Vec2f scale = flow.cells_per_pixel();
    const float sx = share * scale[0];
    const float sy = share * scale[1];
    // Cells of different rows can land on the same target, so splitting this loop over threads
    // would need separate sums for each.
    for (int y = 0; y < rows; ++y) {
        const cv::Vec2f* f = flow.row(y);
        const float* q = fit ? fit->ptr<float>(y) : nullptr;
        for (int x = 0; x < cols; ++x) {
            const float tx = static_cast<float>(x) + sx * f[x][0];
            const float ty = static_cast<float>(y) + sy * f[x][1];
            // Written as a negated test because every comparison with NaN is false. With 10
            // columns, tx = 9.9 still passes and shares its weight between column 9 and the right
            // margin, while tx = −0.5 uses the left margin.
            if (!(tx > -1.0f && ty > -1.0f && tx < static_cast<float>(cols) &&
                  ty < static_cast<float>(rows)))
                continue;  // lands outside the picture (or the flow is not a number)
            // Both are above −1 here, so truncating one more than each rounds down.
            const int x0 = static_cast<int>(tx + 1.0f) - 1;
            const int y0 = static_cast<int>(ty + 1.0f) - 1;
            const float ax = tx - static_cast<float>(x0);
            const float ay = ty - static_cast<float>(y0);
            const float w = q ? trust * q[x] : trust;
            const float mx = sign * f[x][0];
            const float my = sign * f[x][1];
            const float wu = w * (1.0f - ay);
            const float wl = w * ay;
            // Upper left, upper right, lower left, lower right; together they add up to w.
            const float weights[4] = {wu * (1.0f - ax), wu * ax, wl * (1.0f - ax), wl * ax};
            // The margin shifts rows and columns by one, and each cell takes three floats.
            float* const cells[2] = {padded.ptr<float>(y0 + 1) + 3 * (x0 + 1),
                                     padded.ptr<float>(y0 + 2) + 3 * (x0 + 1)};
            for (int i = 0; i < 4; ++i) {
                float* cell = cells[i / 2] + 3 * (i % 2);
                // The motion is summed already weighted, so dividing by the third channel gives
                // the average motion, where that weight is not zero.
                cell[0] += mx * weights[i];
                cell[1] += my * weights[i];
                cell[2] += weights[i];
            }
        }
    }
}

}  // namespace corvanta::interp
