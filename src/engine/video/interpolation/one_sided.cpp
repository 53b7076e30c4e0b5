// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/one_sided.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace corvanta::interp {

namespace {

// Bilinear sample of an 8-bit grey picture at (x, y), both at least 0 and at most the last
// column and row.
inline float sample(const cv::Mat& g, float x, float y) {
    const int x0 = std::min(static_cast<int>(x), g.cols - 2);
    const int y0 = std::min(static_cast<int>(y), g.rows - 2);
    const float ax = x - static_cast<float>(x0);
    const float ay = y - static_cast<float>(y0);
    const uchar* r0 = g.ptr<uchar>(y0);
    const uchar* r1 = g.ptr<uchar>(y0 + 1);
    return (1.0f - ay) * ((1.0f - ax) * r0[x0] + ax * r0[x0 + 1]) +
           ay * ((1.0f - ax) * r1[x0] + ax * r1[x0 + 1]);
}

// Whether the 3 × 3 cells around r stay inside the picture.
inline bool patch_inside(const cv::Mat& g, cv::Point2f r) {
    return r.x >= 1.0f && r.y >= 1.0f && r.x <= static_cast<float>(g.cols - 2) &&
           r.y <= static_cast<float>(g.rows - 2);
}

// The 3 × 3 cells around p, sampled, in reading order.
std::array<float, 9> patch_at(const cv::Mat& g, cv::Point2f p) {
    std::array<float, 9> v{};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            v[static_cast<size_t>((dy + 1) * 3 + dx + 1)] =
                sample(g, p.x + static_cast<float>(dx), p.y + static_cast<float>(dy));
    return v;
}

// The largest search reach the lattice below is sized for.
constexpr int kMostReach = 8;

}  // namespace

float patch_difference(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q) {
    if (!patch_inside(a, p) || !patch_inside(a, q))
        return std::numeric_limits<float>::infinity();
    const std::array<float, 9> pa = patch_at(a, p);
    const std::array<float, 9> pb = patch_at(b, q);
    float sum = 0.0f;
    for (size_t i = 0; i < 9; ++i)
        sum += std::abs(pa[i] - pb[i]);
    return sum / 9.0f;
}

float least_difference(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q, int reach,
                       float enough) {
    CV_Assert(reach >= 0 && reach <= kMostReach);
    float least = std::numeric_limits<float>::infinity();
    if (!patch_inside(a, p))
        return least;
    const std::array<float, 9> pa = patch_at(a, p);
    // Every patch looked at lies on one lattice of whole steps from q: each of its points is
    // sampled once, not once for each of the nine patches it belongs to.
    const int n = 2 * reach + 3;
    std::array<float, (2 * kMostReach + 3) * (2 * kMostReach + 3)> lattice{};
    const auto last_x = static_cast<float>(b.cols - 1);
    const auto last_y = static_cast<float>(b.rows - 1);
    for (int j = 0; j < n; ++j) {
        const float y = q.y + static_cast<float>(j - reach - 1);
        for (int i = 0; i < n; ++i) {
            const float x = q.x + static_cast<float>(i - reach - 1);
            if (x >= 0.0f && y >= 0.0f && x <= last_x && y <= last_y)
                lattice[static_cast<size_t>(j * n + i)] = sample(b, x, y);
        }
    }
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            if (!patch_inside(a, q + cv::Point2f(static_cast<float>(dx), static_cast<float>(dy))))
                continue;  // reaches beyond the border, which only repeats the edge
            float sum = 0.0f;
            for (int v = 0; v < 3; ++v) {
                const float* l = &lattice[static_cast<size_t>((dy + reach + v) * n + dx + reach)];
                for (int u = 0; u < 3; ++u)
                    sum += std::abs(pa[static_cast<size_t>(v * 3 + u)] - l[u]);
            }
            least = std::min(least, sum / 9.0f);
            if (least < enough)
                return least;
        }
    return least;
}

namespace {

// The second frame's share at quarter cell (x/2, y/2) for half-grid cell (x, y): 1 or 0 where
// one frame is taken alone, below zero where the blend stands.
float one_sided_share(const PairMotion& motion, const Choice& choice, int x, int y, float t,
                      const Tuning& tuning) {
    const cv::Mat& g0 = motion.grey0.values;
    const cv::Mat& g1 = motion.grey1.values;
    const cv::Vec2f scale = motion.forward.cells_per_pixel(motion.coarse());
    const cv::Vec2f m = choice.motion.at(y, x);
    const cv::Point2f at(static_cast<float>(x) * 0.5f, static_cast<float>(y) * 0.5f);
    const cv::Point2f d(m[0] * scale[0], m[1] * scale[1]);
    const cv::Point2f p0 = at - t * d;
    const cv::Point2f p1 = at + (1.0f - t) * d;
    // Both samples inside the picture: at its border the strip one frame lacks is the edge
    // weights' business, and a sample beyond it is only the edge repeated.
    if (!std::isfinite(patch_difference(g0, p0, g1, p1)))
        return -1.0f;
    const auto lost = [&](const cv::Mat& fit, cv::Point2f p) {
        const int fx = std::clamp(cvRound(p.x), 0, fit.cols - 1);
        const int fy = std::clamp(cvRound(p.y), 0, fit.rows - 1);
        return fit.at<float>(fy, fx) < tuning.lost_fit;
    };
    // Only the first frame shows what is at p0 when its patch is found nowhere near p1 in the
    // second (none under `unmatched`) while the second's patch at p1 is found near p0 in the
    // first (one under `found`), and its flow has lost its way there; the other way round for
    // the second. Found under `found` is found under `unmatched` too, so two searches answer
    // both ways, each stopped as soon as what it found settles the answer.
    const bool lost0 = lost(motion.forward_fit.values, p0);
    const bool lost1 = lost(motion.backward_fit.values, p1);
    if (!lost0 && !lost1)
        return -1.0f;
    const int reach = tuning.look_around;
    const float from0 =
        least_difference(g0, p0, g1, p1, reach, lost1 ? tuning.found : tuning.unmatched);
    if (lost0 && from0 >= tuning.unmatched) {
        if (least_difference(g1, p1, g0, p0, reach, tuning.found) < tuning.found)
            return 1.0f;
    }
    if (lost1 && from0 < tuning.found &&
        least_difference(g1, p1, g0, p0, reach, tuning.unmatched) >= tuning.unmatched)
        return 0.0f;
    return -1.0f;
}

// The spacing of the cells decided, in quarter cells: every hopeless one while they are few,
// further apart once they are more than the budget allows (a flash or a lighting change over
// much of the picture), so that the cost of a pair stays bounded whatever its content.
int decision_step(const cv::Mat& miss, const Tuning& tuning) {
    int64_t hopeless = 0;
    for (int y = 0; y < miss.rows; y += 2) {
        const float* e = miss.ptr<float>(y);
        for (int x = 0; x < miss.cols; x += 2)
            hopeless += e[x] > tuning.hopeless ? 1 : 0;
    }
    const double cells = static_cast<double>((miss.rows + 1) / 2) * ((miss.cols + 1) / 2);
    const double allowed = std::max(1.0, tuning.one_sided_budget * cells);
    if (static_cast<double>(hopeless) <= allowed)
        return 1;
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(hopeless) / allowed)));
}

}  // namespace

cv::Mat one_sided_weights(const PairMotion& motion, const Choice& choice, float t,
                          const Tuning& tuning) {
    const cv::Size half = choice.motion.size();
    const int step = decision_step(choice.miss, tuning);
    // One decision for each quarter cell, that is every other cell of the half grid each way,
    // or each step × step block of them; -1 where the blend stands.
    const cv::Size blocks((half.width + 2 * step - 1) / (2 * step),
                          (half.height + 2 * step - 1) / (2 * step));
    cv::Mat decided(blocks, CV_32F, cv::Scalar(-1.0f));
    cv::parallel_for_(cv::Range(0, blocks.height), [&](const cv::Range& range) {
        for (int by = range.start; by < range.end; ++by) {
            const int y = 2 * step * by;
            const float* e = choice.miss.ptr<float>(y);
            float* d = decided.ptr<float>(by);
            for (int bx = 0; bx < blocks.width; ++bx) {
                const int x = 2 * step * bx;
                if (e[x] > tuning.hopeless)
                    d[bx] = one_sided_share(motion, choice, x, y, t, tuning);
            }
        }
    });
    if (cv::countNonZero(decided >= 0.0f) == 0)
        return {};
    // A decision stands for the quarter cells of its block that no motion matches either.
    cv::Mat share(half, CV_32F, cv::Scalar(t));
    for (int y = 0; y < half.height; y += 2) {
        const float* e = choice.miss.ptr<float>(y);
        const float* d = decided.ptr<float>(y / (2 * step));
        for (int x = 0; x < half.width; x += 2) {
            const float w1 = d[x / (2 * step)];
            if (w1 < 0.0f || !(e[x] > tuning.hopeless))
                continue;
            share(cv::Rect(x, y, std::min(2, half.width - x), std::min(2, half.height - y)))
                .setTo(t + tuning.one_sided_strength * (w1 - t));
        }
    }
    cv::Mat full;
    cv::resize(share, full, motion.full, 0, 0, cv::INTER_LINEAR);
    return full;
}

}  // namespace corvanta::interp
