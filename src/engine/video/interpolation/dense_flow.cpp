// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/dense_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "engine/video/interpolation/splat.h"

namespace corvanta::interp {

namespace {

// DIS's medium preset, with fewer descent steps and refinement passes (see Tuning), from its
// finest level up on the half-size pictures: the same levels as the preset's finest scale 1 on
// the full pictures, without scaling its flow up to full size only for us to average it down.
cv::Ptr<cv::DISOpticalFlow> make_dis(const Tuning& tuning) {
    cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    dis->setGradientDescentIterations(tuning.dis_descent_iterations);
    dis->setVariationalRefinementIterations(tuning.dis_refinement_iterations);
    dis->setFinestScale(0);
    return dis;
}

}  // namespace

DenseFlow dense_flow(const GridMap& half0, const GridMap& half1, const cv::Mat& seed,
                     const GlobalMotion& global, cv::Size full, const Tuning& tuning) {
    CV_Assert(half0.grid == half1.grid);
    const cv::Vec2f base = global.base;
    // A flow of the pictures' size handed in is DIS's start: a long pan is more than its
    // coarsest level can find from a standstill.
    cv::Mat cells = seed;
    const bool shifted = std::hypot(base[0], base[1]) >= 1.0f;
    if (shifted && cells.empty() && tuning.shift_seed)
        cells = cv::Mat(half0.values.size(), CV_32FC2, cv::Scalar(base[0], base[1]));
    make_dis(tuning)->calc(half0.values, half1.values, cells);
    // A cell DIS could not solve holds no number; left so, it would be sampled from a corner.
    cv::patchNaNs(cells, 0.0);
    DenseFlow flow;
    if (shifted) {
        const cv::Vec2f measured = tuning.refine_shift ? measured_shift(cells, base, tuning) : base;
        const cv::Vec2f scale = scale_between(full, Grid::Full, half0.grid);
        flow.shift = cv::Vec2f(measured[0] / scale[0], measured[1] / scale[1]);
    }
    flow.forward = MotionField::from_cells(full, half0.grid, cells);
    return flow;
}

cv::Vec2f measured_shift(const cv::Mat& flow_cells, cv::Vec2f base, const Tuning& tuning) {
    // Away from the edges, where one frame does not show what the other does; the median,
    // since on thin text on a plain ground the flow between the lines strays.
    const int mx = tuning.patch_reach + static_cast<int>(std::ceil(std::abs(base[0])));
    const int my = tuning.patch_reach + static_cast<int>(std::ceil(std::abs(base[1])));
    std::vector<float> xs;
    std::vector<float> ys;
    int64_t looked = 0;
    for (int y = my; y < flow_cells.rows - my; ++y) {
        const auto* f = flow_cells.ptr<cv::Vec2f>(y);
        for (int x = mx; x < flow_cells.cols - mx; ++x) {
            ++looked;
            const cv::Vec2f d = f[x] - base;
            if (d.dot(d) <= 1.0f) {
                xs.push_back(f[x][0]);
                ys.push_back(f[x][1]);
            }
        }
    }
    // A quarter of the picture at least: the pan, not one thing moving that far.
    if (xs.empty() || static_cast<int64_t>(xs.size()) * 4 < looked)
        return base;
    const auto median = [](std::vector<float>& v) {
        auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    };
    return {median(xs), median(ys)};
}

MotionField reversed(const MotionField& forward, const Tuning& tuning) {
    cv::Mat sums = padded_sums(forward.size());
    splat(forward, nullptr, 1.0f, -1.0f, 1.0f, sums);
    const cv::Mat reached = inside(sums);
    cv::Mat backward(forward.size(), CV_32FC2);
    for (int y = 0; y < forward.rows(); ++y) {
        const auto* a = reached.ptr<cv::Vec3f>(y);
        const cv::Vec2f* f = forward.row(y);
        auto* b = backward.ptr<cv::Vec2f>(y);
        for (int x = 0; x < forward.cols(); ++x)
            b[x] = a[x][2] > tuning.reversal_reached
                       ? cv::Vec2f(a[x][0] / a[x][2], a[x][1] / a[x][2])
                       : -f[x];
    }
    return MotionField::from_pixels(forward.full_size(), forward.grid(), backward);
}

cv::Mat fit_of(const cv::Mat& from, const cv::Mat& to, const MotionField& flow,
               const Tuning& tuning) {
    const int rows = flow.rows();
    const int cols = flow.cols();
    const cv::Vec2f scale = flow.cells_per_pixel();
    cv::Mat map(rows, cols, CV_32FC2);
    for (int y = 0; y < rows; ++y) {
        const cv::Vec2f* d = flow.row(y);
        auto* m = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < cols; ++x)
            m[x] = cv::Vec2f(static_cast<float>(x) + d[x][0] * scale[0],
                             static_cast<float>(y) + d[x][1] * scale[1]);
    }
    cv::Mat landed;
    cv::remap(to, landed, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat diff;
    cv::absdiff(from, landed, diff);
    cv::blur(diff, diff, {tuning.fit_window, tuning.fit_window});
    cv::Mat fit(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        const uchar* e = diff.ptr<uchar>(y);
        float* o = fit.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const float r = static_cast<float>(e[x]) / tuning.fit_difference;
            o[x] = 1.0f / (1.0f + r * r);
        }
    }
    return fit;
}

}  // namespace corvanta::interp
