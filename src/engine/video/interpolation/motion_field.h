// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

namespace corvanta::interp {

// The grids the motion of a pair is kept on: the picture's own, half its size each way
// (rounded up) and half that again. DIS works out its flow on the half grid and would only
// scale it up, so the finer grid holds no more motion; the per-point work of each in-between
// frame runs there, and what only has to tell where something arrived runs on the quarter grid.
enum class Grid { Full, Half, Quarter };

cv::Size grid_size(cv::Size full, Grid grid);
// The grid of half the size of `grid` each way (the quarter grid stays itself).
Grid coarser(Grid grid);

// Positions on grid `from` to positions on grid `to`, per axis: the one place a length changes
// its unit.
cv::Vec2f scale_between(cv::Size full, Grid from, Grid to);

// A dense motion field on one grid of a picture: one CV_32FC2 displacement per cell, always in
// full-resolution pixels whatever the grid, so that fields on different grids can be mixed and
// compared. Only DIS works in cells of its grid: its start is made in cells by the flow seed,
// and its output comes in through from_cells.
class MotionField {
public:
    MotionField() = default;
    static MotionField from_pixels(cv::Size full, Grid grid, cv::Mat pixels);
    static MotionField from_cells(cv::Size full, Grid grid, const cv::Mat& cells);
    static MotionField uniform(cv::Size full, Grid grid, cv::Vec2f pixels);

    bool empty() const { return vectors_.empty(); }
    Grid grid() const { return grid_; }
    cv::Size full_size() const { return full_; }
    cv::Size size() const { return vectors_.size(); }
    int rows() const { return vectors_.rows; }
    int cols() const { return vectors_.cols; }
    // Pixels to cells of grid `to` (of its own grid when not given).
    cv::Vec2f cells_per_pixel() const { return scale_between(full_, Grid::Full, grid_); }
    cv::Vec2f cells_per_pixel(Grid to) const { return scale_between(full_, Grid::Full, to); }

    const cv::Mat& pixels() const { return vectors_; }
    cv::Mat& pixels() { return vectors_; }
    const cv::Vec2f* row(int y) const { return vectors_.ptr<cv::Vec2f>(y); }
    cv::Vec2f* row(int y) { return vectors_.ptr<cv::Vec2f>(y); }
    const cv::Vec2f& at(int y, int x) const { return vectors_.at<cv::Vec2f>(y, x); }

    // The same motion on another grid (cv::resize with `interpolation`), still in pixels.
    MotionField on(Grid grid, int interpolation) const;

private:
    MotionField(cv::Size full, Grid grid, cv::Mat vectors);
    cv::Size full_;
    Grid grid_ = Grid::Half;
    cv::Mat vectors_;
};

// A picture or a map of one value per cell (a grey picture, a fit, a mismatch) on one grid.
struct GridMap {
    Grid grid = Grid::Half;
    cv::Mat values;
};

// A map moved to another grid of the same picture with cv::resize.
GridMap resized(const GridMap& map, cv::Size full, Grid grid, int interpolation);

}  // namespace corvanta::interp
