// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/flow_seed.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace corvanta::interp {

int compact_things(cv::Mat& takes, const cv::Mat& base_error, cv::Vec2f c, cv::Vec2f to_quarter,
                   const Tuning& tuning) {
    const int dx = cvRound(c[0] * to_quarter[0]);
    const int dy = cvRound(c[1] * to_quarter[1]);
    int count = 0;
    for (int y = 0; y < takes.rows; ++y) {
        uchar* k = takes.ptr<uchar>(y);
        const float* b = base_error.ptr<float>(std::clamp(y + dy, 0, takes.rows - 1));
        for (int x = 0; x < takes.cols; ++x) {
            k[x] = k[x] && b[std::clamp(x + dx, 0, takes.cols - 1)] >= tuning.good_match;
            count += k[x];
        }
    }
    if (count < tuning.least_thing)
        return 0;
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centres;
    const int n = cv::connectedComponentsWithStats(takes, labels, stats, centres, 8, CV_32S);
    std::vector<uchar> thing(static_cast<size_t>(n), 0);
    count = 0;
    for (int i = 1; i < n; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area >= tuning.least_thing) {
            thing[static_cast<size_t>(i)] = 1;
            count += area;
        }
    }
    for (int y = 0; y < takes.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* k = takes.ptr<uchar>(y);
        for (int x = 0; x < takes.cols; ++x)
            k[x] = thing[static_cast<size_t>(l[x])];
    }
    return count;
}

namespace {

// The quarter-grid cells where shift `c` (error `error`) matches clearly better than the
// picture's shift `base` (error `base_error`): under base × seed_ratio − seed_margin and a good
// match in itself, so that neither noise nor something the other picture hides takes a shift
// that matches it by chance. Where a shift takes a cell's surroundings out of the picture it
// matches only the edge pixels repeated, which measures nothing: there the cell keeps the
// picture's shift (else a scroll's incoming strip took whatever matched it best by chance).
// Answers how many it took.
int better_cells(const cv::Mat& error, const cv::Mat& base_error, cv::Vec2f base, cv::Vec2f c,
                 cv::Vec2f to_quarter, const Tuning& tuning, cv::Mat& takes) {
    const auto reach = static_cast<float>(tuning.shift_window / 2);
    const auto lands_inside = [&](int x, int y, cv::Vec2f shift) {
        const float tx = static_cast<float>(x) + shift[0] * to_quarter[0];
        const float ty = static_cast<float>(y) + shift[1] * to_quarter[1];
        return tx >= reach && ty >= reach && tx <= static_cast<float>(error.cols - 1) - reach &&
               ty <= static_cast<float>(error.rows - 1) - reach;
    };
    int count = 0;
    for (int y = 0; y < error.rows; ++y) {
        const float* e = error.ptr<float>(y);
        const float* b = base_error.ptr<float>(y);
        uchar* k = takes.ptr<uchar>(y);
        for (int x = 0; x < error.cols; ++x) {
            k[x] =
                e[x] < std::min(b[x] * tuning.seed_ratio - tuning.seed_margin, tuning.good_match) &&
                lands_inside(x, y, base) && lands_inside(x, y, c);
            count += k[x];
        }
    }
    return count;
}

}  // namespace

cv::Mat flow_seed(const GridMap& quarter0, const GridMap& quarter1, const GlobalMotion& global,
                  cv::Size full, Grid grid, const Tuning& tuning) {
    if (global.others.empty())
        return {};
    const cv::Vec2f to_quarter = scale_between(full, grid, quarter0.grid);
    const cv::Vec2f base = global.base;
    const cv::Mat base_error = shift_error(quarter0, quarter1, base, to_quarter, tuning);
    const cv::Size quarter = quarter0.values.size();
    cv::Mat best = base_error.clone();
    cv::Mat field(quarter, CV_32FC2, cv::Scalar(base[0], base[1]));
    cv::Mat takes(quarter, CV_8U);
    bool any = false;
    for (const cv::Vec2f& c : global.others) {
        const cv::Mat error = shift_error(quarter0, quarter1, c, to_quarter, tuning);
        const int count = better_cells(error, base_error, base, c, to_quarter, tuning, takes);
        // Over a part of the picture big enough to be a thing, or one compact thing: on walking
        // people, shifts that took a few hundred scattered cells cost as much as they won.
        if (count < tuning.seed_least_part * static_cast<double>(field.total()) &&
            compact_things(takes, base_error, c, to_quarter, tuning) == 0)
            continue;
        for (int y = 0; y < field.rows; ++y) {
            const float* e = error.ptr<float>(y);
            const uchar* k = takes.ptr<uchar>(y);
            float* m = best.ptr<float>(y);
            auto* f = field.ptr<cv::Vec2f>(y);
            for (int x = 0; x < field.cols; ++x)
                if (k[x] && e[x] < m[x]) {
                    m[x] = e[x];
                    f[x] = c;
                    any = true;
                }
        }
    }
    if (!any)
        return {};
    cv::Mat start;
    cv::resize(field, start, grid_size(full, grid), 0, 0, cv::INTER_NEAREST);
    return start;
}

}  // namespace corvanta::interp
