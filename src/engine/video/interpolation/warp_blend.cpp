// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/warp_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/video/interpolation/candidates.h"

namespace corvanta::interp {

float inside_weight(cv::Vec2f p, float last_x, float last_y, float ramp) {
    const float d = std::min(std::min(p[0], last_x - p[0]), std::min(p[1], last_y - p[1]));
    return std::clamp(1.0f + d / ramp, 0.0f, 1.0f);
}

namespace {

// The least and greatest motion (in pixels) on one row of the half grid.
struct RowReach {
    float min_x = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
    void add(cv::Vec2f m) {
        if (!std::isfinite(m[0]) || !std::isfinite(m[1])) {
            // No bound from a motion that is not a number: the whole row is looked at.
            min_x = min_y = -std::numeric_limits<float>::infinity();
            max_x = max_y = std::numeric_limits<float>::infinity();
            return;
        }
        min_x = std::min(min_x, m[0]);
        max_x = std::max(max_x, m[0]);
        min_y = std::min(min_y, m[1]);
        max_y = std::max(max_y, m[1]);
    }
    void add(const RowReach& other) {
        min_x = std::min(min_x, other.min_x);
        max_x = std::max(max_x, other.max_x);
        min_y = std::min(min_y, other.min_y);
        max_y = std::max(max_y, other.max_y);
    }
};

std::vector<RowReach> reach_of(const MotionField& chosen) {
    std::vector<RowReach> reach(static_cast<size_t>(chosen.rows()));
    for (int y = 0; y < chosen.rows(); ++y) {
        const cv::Vec2f* m = chosen.row(y);
        for (int x = 0; x < chosen.cols(); ++x)
            reach[static_cast<size_t>(y)].add(m[x]);
    }
    return reach;
}

// Where full-size row y's samples may leave the picture, so that only there the edge weights
// need a look: its columns [0, lead) and [trail, cols), or all of them. The motion scaled up
// bilinearly to row y stays within that of the half grid's rows around it (`reach`), which
// bounds how far its samples go; a pixel's margin covers the rounding. A superset is enough:
// the blend leaves every sample inside the picture as the plain blend made it.
void edge_columns(const std::vector<RowReach>& reach, int y, cv::Size size, float t, int& lead,
                  int& trail) {
    constexpr float kSlack = 1.0f;
    const int half_rows = static_cast<int>(reach.size());
    const int r = static_cast<int>(static_cast<int64_t>(y) * half_rows / size.height);
    RowReach around;
    for (int i = std::max(0, r - 1); i <= std::min(half_rows - 1, r + 1); ++i)
        around.add(reach[static_cast<size_t>(i)]);
    const float s = 1.0f - t;
    const auto fy = static_cast<float>(y);
    const auto last_x = static_cast<float>(size.width - 1);
    const auto last_y = static_cast<float>(size.height - 1);
    // Back by t in the first frame (x − t·m), on by 1 − t in the second (x + (1 − t)·m).
    const float top = std::max(t * around.max_y, -s * around.min_y) + kSlack;
    const float bottom = last_y + std::min(t * around.min_y, -s * around.max_y) - kSlack;
    const float left = std::max(t * around.max_x, -s * around.min_x) + kSlack;
    const float right = last_x + std::min(t * around.min_x, -s * around.max_x) - kSlack;
    const auto width = static_cast<float>(size.width);
    if (!(fy > top && fy < bottom && left < width && right > 0.0f)) {
        lead = size.width;
        trail = size.width;
        return;
    }
    lead = left <= 0.0f ? 0 : static_cast<int>(std::ceil(left));
    trail = right >= last_x ? size.width : std::max(lead, static_cast<int>(std::floor(right)));
}

// One row's blend inputs: the two sampled rows, the row's full-size motion, the second frame's
// share (null where t everywhere) and the columns where samples may leave the picture.
template <typename T>
struct BlendRow {
    const T* from0;
    const T* from1;
    T* out;
    const cv::Vec2f* motion;
    const float* share;
    int y;
    int lead;
    int trail;
};

// Pixel x of the row blended by the composed weights, where they are not the plain (1 − t, t)
// that cv::addWeighted already gave it.
template <typename T>
inline void blend_pixel(const BlendRow<T>& row, int x, cv::Size size, float t, float ramp) {
    constexpr float kSame = 1e-4f;
    const bool shared = row.share && std::abs(row.share[x] - t) >= kSame;
    const bool edge = x < row.lead || x >= row.trail;
    if (!shared && !edge)
        return;
    const float w = shared ? row.share[x] : t;
    cv::Vec2f at0;
    cv::Vec2f at1;
    sample_points(static_cast<float>(x), static_cast<float>(row.y), row.motion[x], t, 1.0f - t, at0,
                  at1);
    const auto last_x = static_cast<float>(size.width - 1);
    const auto last_y = static_cast<float>(size.height - 1);
    const float in0 = inside_weight(at0, last_x, last_y, ramp);
    const float in1 = inside_weight(at1, last_x, last_y, ramp);
    if (!shared && in0 == 1.0f && in1 == 1.0f)
        return;
    float w0 = (1.0f - w) * in0;
    float w1 = w * in1;
    if (w0 + w1 <= 0.0f) {  // neither shows it: the blend of what both repeat
        w0 = 1.0f - w;
        w1 = w;
    }
    const float k = 1.0f / (w0 + w1);
    w0 *= k;
    w1 *= k;
    for (int c = 0; c < 3; ++c)
        row.out[3 * x + c] = cv::saturate_cast<T>(w0 * static_cast<float>(row.from0[3 * x + c]) +
                                                  w1 * static_cast<float>(row.from1[3 * x + c]));
}

template <typename T>
void blend_row(const BlendRow<T>& row, cv::Size size, float t, float ramp) {
    if (row.share) {
        for (int x = 0; x < size.width; ++x)
            blend_pixel(row, x, size, t, ramp);
        return;
    }
    for (int x = 0; x < row.lead; ++x)
        blend_pixel(row, x, size, t, ramp);
    for (int x = row.trail; x < size.width; ++x)
        blend_pixel(row, x, size, t, ramp);
}

// One band's maps and samples, kBandRows rows: a thread keeps them for all its bands. The maps
// are in cv::remap's own fixed-point form (whole pixels, and the fraction in 1/32 steps), which
// it would otherwise make from float maps on every call.
struct BandBuffers {
    cv::Mat map0;
    cv::Mat map1;
    cv::Mat fraction0;
    cv::Mat fraction1;
    cv::Mat from0;
    cv::Mat from1;
};

// A sample point in that form, rounded exactly as cv::remap rounds a float map.
inline void fixed_point(cv::Vec2f p, cv::Vec2s& whole, ushort& fraction) {
    constexpr int kMask = cv::INTER_TAB_SIZE - 1;
    const int x = cvRound(p[0] * static_cast<float>(cv::INTER_TAB_SIZE));
    const int y = cvRound(p[1] * static_cast<float>(cv::INTER_TAB_SIZE));
    whole = cv::Vec2s(cv::saturate_cast<short>(x >> cv::INTER_BITS),
                      cv::saturate_cast<short>(y >> cv::INTER_BITS));
    fraction = static_cast<ushort>((y & kMask) * cv::INTER_TAB_SIZE + (x & kMask));
}

// Both frames sampled for rows [begin, end) of the full-size motion `full`, into the band's
// buffers; `lead` and `trail` get each row's edge columns.
void sample_band(const Frame& img0, const Frame& img1, const cv::Mat& full,
                 const std::vector<RowReach>& reach, float t, int begin, int end, BandBuffers& band,
                 int* lead, int* trail) {
    const int rows = end - begin;
    const int cols = full.cols;
    const float s = 1.0f - t;
    band.map0.create(kBandRows, cols, CV_16SC2);
    band.map1.create(kBandRows, cols, CV_16SC2);
    band.fraction0.create(kBandRows, cols, CV_16UC1);
    band.fraction1.create(kBandRows, cols, CV_16UC1);
    cv::Mat map0 = band.map0.rowRange(0, rows);
    cv::Mat map1 = band.map1.rowRange(0, rows);
    cv::Mat fraction0 = band.fraction0.rowRange(0, rows);
    cv::Mat fraction1 = band.fraction1.rowRange(0, rows);
    for (int i = 0; i < rows; ++i) {
        const int y = begin + i;
        const auto* m = full.ptr<cv::Vec2f>(y);
        auto* m0 = map0.ptr<cv::Vec2s>(i);
        auto* m1 = map1.ptr<cv::Vec2s>(i);
        auto* a0 = fraction0.ptr<ushort>(i);
        auto* a1 = fraction1.ptr<ushort>(i);
        const auto fy = static_cast<float>(y);
        for (int x = 0; x < cols; ++x) {
            cv::Vec2f at0;
            cv::Vec2f at1;
            sample_points(static_cast<float>(x), fy, m[x], t, s, at0, at1);
            fixed_point(at0, m0[x], a0[x]);
            fixed_point(at1, m1[x], a1[x]);
        }
        edge_columns(reach, y, full.size(), t, lead[i], trail[i]);
    }
    // Beyond the border the edge pixels repeat, so that nothing dark creeps in where both
    // samples fall outside; where only one does, the edge weights leave it out.
    band.from0.create(kBandRows, cols, img0.type());
    band.from1.create(kBandRows, cols, img0.type());
    cv::remap(img0, band.from0.rowRange(0, rows), map0, fraction0, cv::INTER_LINEAR,
              cv::BORDER_REPLICATE);
    cv::remap(img1, band.from1.rowRange(0, rows), map1, fraction1, cv::INTER_LINEAR,
              cv::BORDER_REPLICATE);
}

// Rows [begin, end) of the in-between frame, at most kBandRows of them.
template <typename T>
void warp_rows(const Frame& img0, const Frame& img1, const cv::Mat& full,
               const std::vector<RowReach>& reach, const cv::Mat& shares, double t_exact,
               float ramp, int begin, int end, BandBuffers& band, Frame& out) {
    const int rows = end - begin;
    const auto t = static_cast<float>(t_exact);
    int lead[kBandRows];
    int trail[kBandRows];
    sample_band(img0, img1, full, reach, t, begin, end, band, lead, trail);
    const cv::Mat from0 = band.from0.rowRange(0, rows);
    const cv::Mat from1 = band.from1.rowRange(0, rows);
    cv::Mat blended = out.rowRange(begin, end);
    cv::addWeighted(from0, 1.0 - t_exact, from1, t_exact, 0.0, blended);
    for (int i = 0; i < rows; ++i) {
        const BlendRow<T> row{from0.ptr<T>(i),
                              from1.ptr<T>(i),
                              blended.ptr<T>(i),
                              full.ptr<cv::Vec2f>(begin + i),
                              shares.empty() ? nullptr : shares.ptr<float>(begin + i),
                              begin + i,
                              lead[i],
                              trail[i]};
        blend_row(row, full.size(), t, ramp);
    }
}

}  // namespace

Frame warp_and_blend(const Frame& img0, const Frame& img1, const MotionField& chosen,
                     const cv::Mat& shares, double t, const Tuning& tuning) {
    // Without the edge weights no column is an edge column, and a ramp without end lets every
    // sample count fully.
    const std::vector<RowReach> reach =
        tuning.edge_weights ? reach_of(chosen)
                            : std::vector<RowReach>(static_cast<size_t>(chosen.rows()));
    const float ramp =
        tuning.edge_weights ? tuning.edge_ramp : std::numeric_limits<float>::infinity();
    const MotionField full = chosen.on(Grid::Full, cv::INTER_LINEAR);
    Frame out(img0.size(), img0.type());
    const int rows = img0.rows;
    const int bands = (rows + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        BandBuffers buffers;
        for (int b = range.start; b < range.end; ++b) {
            const int begin = b * kBandRows;
            const int end = std::min(rows, begin + kBandRows);
            if (out.depth() == CV_16U)
                warp_rows<ushort>(img0, img1, full.pixels(), reach, shares, t, ramp, begin, end,
                                  buffers, out);
            else
                warp_rows<uchar>(img0, img1, full.pixels(), reach, shares, t, ramp, begin, end,
                                 buffers, out);
        }
    });
    return out;
}

}  // namespace corvanta::interp
