// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/border_prior.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanta::interp {

std::optional<BorderPrior> BorderPrior::of(cv::Vec2f shift, float t, cv::Size full, Grid grid,
                                           const Tuning& tuning) {
    const float s = 1.0f - t;
    const cv::Vec2f scale = scale_between(full, Grid::Full, grid);
    const cv::Size half = grid_size(full, grid);
    const float dx = shift[0] * scale[0];
    const float dy = shift[1] * scale[1];
    // The cells whose samples stay inside: x − t·dx and x + s·dx within [0, cols − 1], and so
    // on, and patch_reach cells more each way.
    const int reach = tuning.patch_reach;
    const int left = reach + static_cast<int>(std::ceil(std::max(t * dx, -s * dx)));
    const int right =
        half.width - 1 - reach - static_cast<int>(std::ceil(std::max(-t * dx, s * dx)));
    const int top = reach + static_cast<int>(std::ceil(std::max(t * dy, -s * dy)));
    const int bottom =
        half.height - 1 - reach - static_cast<int>(std::ceil(std::max(-t * dy, s * dy)));
    if (left > right || top > bottom)
        return std::nullopt;
    BorderPrior prior;
    prior.shift_ = shift;
    prior.inner_ = cv::Rect(left, top, right - left + 1, bottom - top + 1);
    prior.near_ = tuning.border_near;
    prior.look_ = tuning.border_look;
    prior.agree_ = tuning.border_agree;
    return prior;
}

bool BorderPrior::near_ring(int x, int y) const {
    const int right = inner_.x + inner_.width - 1;
    const int bottom = inner_.y + inner_.height - 1;
    return inner_.contains({x, y}) && (y < inner_.y + near_ || y > bottom - near_ ||
                                       x < inner_.x + near_ || x > right - near_);
}

void BorderPrior::settle_ring(MotionField& chosen) const {
    const int left = inner_.x;
    const int top = inner_.y;
    const int right = inner_.x + inner_.width - 1;
    const int bottom = inner_.y + inner_.height - 1;
    // The nearest inner cell says yes alone, or a majority of the n cells inward from it. The
    // nearest cell is the first of those, so one answer per row end and column end serves
    // every ring cell beside it.
    const auto with_pan = [&](int x0, int y0, int step_x, int step_y, int n) -> uchar {
        const bool nearest = agrees(chosen.at(y0, x0));
        int count = nearest ? 1 : 0;
        for (int i = 1; i < n; ++i)
            count += agrees(chosen.at(y0 + i * step_y, x0 + i * step_x)) ? 1 : 0;
        return nearest || 2 * count >= n;
    };
    const int across = std::min(look_, right - left + 1);
    const int down = std::min(look_, bottom - top + 1);
    std::vector<uchar> row_left(static_cast<size_t>(chosen.rows()));
    std::vector<uchar> row_right(static_cast<size_t>(chosen.rows()));
    for (int y = top; y <= bottom; ++y) {
        row_left[static_cast<size_t>(y)] = with_pan(left, y, 1, 0, across);
        row_right[static_cast<size_t>(y)] = with_pan(right, y, -1, 0, across);
    }
    std::vector<uchar> column_top(static_cast<size_t>(chosen.cols()));
    std::vector<uchar> column_bottom(static_cast<size_t>(chosen.cols()));
    for (int x = left; x <= right; ++x) {
        column_top[static_cast<size_t>(x)] = with_pan(x, top, 0, 1, down);
        column_bottom[static_cast<size_t>(x)] = with_pan(x, bottom, 0, -1, down);
    }
    // The inner cells looked at are never among those changed, and were all read above.
    for (int y = 0; y < chosen.rows(); ++y) {
        const bool edge_row = y < top || y > bottom;
        cv::Vec2f* m = chosen.row(y);
        for (int x = 0; x < chosen.cols(); ++x) {
            if (!edge_row && x >= left && x <= right)
                continue;
            const auto at = static_cast<size_t>(std::clamp(x, left, right));
            const bool pan = y < top      ? column_top[at]
                             : y > bottom ? column_bottom[at]
                             : x < left   ? row_left[static_cast<size_t>(y)]
                                          : row_right[static_cast<size_t>(y)];
            if (pan)
                m[x] = shift_;
        }
    }
}

}  // namespace corvanta::interp
