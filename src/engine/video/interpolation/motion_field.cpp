// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/motion_field.h"

#include <opencv2/imgproc.hpp>

namespace corvanta::interp {

namespace {

// Rounding up gives an odd side's last column or row a cell of its own: 1081 becomes 541, and a
// side of 1 stays 1.
cv::Size halved(cv::Size size) {
    return {(size.width + 1) / 2, (size.height + 1) / 2};
}

}  // namespace

cv::Size grid_size(cv::Size full, Grid grid) {
    switch (grid) {
        case Grid::Full:
            return full;
        case Grid::Half:
            return halved(full);
        case Grid::Quarter:
            return halved(halved(full));
    }
    return full;
}

Grid coarser(Grid grid) {
    return grid == Grid::Full ? Grid::Half : Grid::Quarter;
}

// Takes the ratio of the real grid sizes, since odd sides do not halve exactly: a width of 5
// becomes 3 cells, so the x scale is 0.6 and not 0.5.
cv::Vec2f scale_between(cv::Size full, Grid from, Grid to) {
    const cv::Size a = grid_size(full, from);
    const cv::Size b = grid_size(full, to);
    return {static_cast<float>(b.width) / static_cast<float>(a.width),
            static_cast<float>(b.height) / static_cast<float>(a.height)};
}

MotionField::MotionField(cv::Size full, Grid grid, cv::Mat vectors)
    : full_(full), grid_(grid), vectors_(std::move(vectors)) {
    // Looks at the member, because the parameter has already been moved from by now.
    CV_Assert(vectors_.type() == CV_32FC2 && vectors_.size() == grid_size(full, grid));
}

MotionField MotionField::from_pixels(cv::Size full, Grid grid, cv::Mat pixels) {
    return {full, grid, std::move(pixels)};
}

MotionField MotionField::from_cells(cv::Size full, Grid grid, const cv::Mat& cells) {
    const cv::Vec2f scale = scale_between(full, Grid::Full, grid);
    cv::Mat pixels;
    // Dividing by cells per pixel turns cells into pixels: at a scale of 0.5, a motion of 3 cells
    // becomes 6 pixels.
    cv::multiply(cells, cv::Scalar(1.0 / scale[0], 1.0 / scale[1]), pixels);
    return {full, grid, std::move(pixels)};
}

MotionField MotionField::uniform(cv::Size full, Grid grid, cv::Vec2f pixels) {
    return {full, grid, cv::Mat(grid_size(full, grid), CV_32FC2, cv::Scalar(pixels[0], pixels[1]))};
}

MotionField MotionField::on(Grid grid, int interpolation) const {
    cv::Mat out;
    // Only the number of cells changes. The vectors are in full-size pixels on either grid, so
    // scaling them here would count the grid change twice.
    cv::resize(vectors_, out, grid_size(full_, grid), 0, 0, interpolation);
    return {full_, grid, std::move(out)};
}

GridMap resized(const GridMap& map, cv::Size full, Grid grid, int interpolation) {
    GridMap out{grid, {}};
    cv::resize(map.values, out.values, grid_size(full, grid), 0, 0, interpolation);
    return out;
}

}  // namespace corvanta::interp
