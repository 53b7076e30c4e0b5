// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/candidates.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace corvanta::interp {

namespace {

// row(y) is row y of the motion on the half grid in pixels; each quarter cell follows the mean
// of its four half-grid cells.
template <typename Row>
cv::Mat mismatch_of(const PairMotion& motion, float t, int window, Row row) {
    const cv::Size half = motion.forward.size();
    const cv::Size coarse = motion.grey0.values.size();
    // The sum of four cells into quarter cells.
    const cv::Vec2f mean_scale = scale_between(motion.full, Grid::Full, motion.coarse()) * 0.25f;
    const float s = 1.0f - t;
    cv::Mat diff(coarse, CV_8U);
    // Rounded up, so a last band shorter than kBandRows still gets its turn. Each band writes its
    // own rows of diff, so the threads need no lock.
    const int bands = (coarse.height + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat map0(kBandRows, coarse.width, CV_32FC2);
        cv::Mat map1(kBandRows, coarse.width, CV_32FC2);
        cv::Mat from0;
        cv::Mat from1;
        for (int b = range.start; b < range.end; ++b) {
            const int begin = b * kBandRows;
            const int end = std::min(coarse.height, begin + kBandRows);
            for (int y = begin; y < end; ++y) {
                const cv::Vec2f* top = row(2 * y);
                // With an odd half-grid height the last row stands in for the missing one: of 5
                // rows, coarse row 2 reads row 4 twice, and the sum still has four terms.
                const cv::Vec2f* bottom = row(std::min(2 * y + 1, half.height - 1));
                auto* m0 = map0.ptr<cv::Vec2f>(y - begin);
                auto* m1 = map1.ptr<cv::Vec2f>(y - begin);
                const auto fy = static_cast<float>(y);
                for (int x = 0; x < coarse.width; ++x) {
                    const int l = 2 * x;
                    const int r = std::min(l + 1, half.width - 1);
                    // Only summed here; mean_scale holds the division by four. Four cells of 8
                    // pixels give 32, which comes to 2 cells where the coarse grid is a quarter of
                    // the picture's width.
                    const cv::Vec2f m = top[l] + top[r] + bottom[l] + bottom[r];
                    sample_points(static_cast<float>(x), fy,
                                  cv::Vec2f(m[0] * mean_scale[0], m[1] * mean_scale[1]), t, s,
                                  m0[x], m1[x]);
                }
            }
            // A point outside the frame reads the nearest edge pixel, so cells there still get a
            // number, though it tells little about the match. The map is cut to the rows this band
            // filled.
            cv::remap(motion.grey0.values, from0, map0.rowRange(0, end - begin), cv::noArray(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::remap(motion.grey1.values, from1, map1.rowRange(0, end - begin), cv::noArray(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            // A view into diff: absdiff writes through it because size and type already fit; a
            // mismatch would make it allocate a separate buffer and leave diff unfilled.
            cv::Mat band = diff.rowRange(begin, end);
            cv::absdiff(from0, from1, band);
        }
    });
    cv::Mat averaged;
    // Run after all bands are done, since a window reaches across their boundaries.
    cv::boxFilter(diff, averaged, CV_32F, {window, window});
    cv::Mat out;
    cv::resize(averaged, out, half, 0, 0, cv::INTER_LINEAR);
    return out;
}

}  // namespace

Candidates candidates_at(const PairMotion& motion, const cv::Mat& carried, float t,
                         const Tuning& tuning) {
    const float s = 1.0f - t;
    const cv::Size half = motion.forward.size();
    cv::Mat here(half, CV_32FC2);
    cv::Mat arrived(half, CV_32FC2);
    cv::parallel_for_(cv::Range(0, half.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec2f* f = motion.forward.row(y);
            const cv::Vec2f* b = motion.backward.row(y);
            const auto* a = carried.empty() ? nullptr : carried.ptr<cv::Vec3f>(y);
            auto* h = here.ptr<cv::Vec2f>(y);
            auto* r = arrived.ptr<cv::Vec2f>(y);
            for (int x = 0; x < half.width; ++x) {
                // The backward flow points the other way, hence the minus: at t = 0.25, f = (8, 0)
                // and b = (-8, 0) give 6 + 2 = 8.
                h[x] = s * f[x] - t * b[x];
                // The carried motion is a weighted sum with its weight in the third channel: (6,
                // 0, 0.5) stands for (12, 0), if 0.5 is above reached.
                r[x] = a && a[x][2] > tuning.reached
                           ? cv::Vec2f(a[x][0] / a[x][2], a[x][1] / a[x][2])
                           : h[x];
            }
        }
    });
    return {MotionField::from_pixels(motion.full, motion.grid, here),
            MotionField::from_pixels(motion.full, motion.grid, arrived)};
}

cv::Mat mismatch_at(const PairMotion& motion, const MotionField& field, float t,
                    const Tuning& tuning) {
    CV_Assert(field.grid() == motion.grid);
    return mismatch_of(motion, t, tuning.mismatch_window, [&](int y) { return field.row(y); });
}

cv::Mat mismatch_at(const PairMotion& motion, cv::Vec2f shift, float t, const Tuning& tuning) {
    // One row serves for every y, so the callback below ignores its argument.
    const cv::Mat everywhere(1, motion.forward.cols(), CV_32FC2, cv::Scalar(shift[0], shift[1]));
    return mismatch_of(motion, t, tuning.mismatch_window,
                       [&](int) { return everywhere.ptr<cv::Vec2f>(0); });
}

}  // namespace corvanta::interp
