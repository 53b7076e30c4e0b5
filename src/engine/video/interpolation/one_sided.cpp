// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/one_sided.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace corvanta::interp {

float patch_difference(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q) {
    const auto inside_grid = [&](cv::Point2f r) {
        return r.x >= 1.0f && r.y >= 1.0f && r.x <= static_cast<float>(a.cols - 2) &&
               r.y <= static_cast<float>(a.rows - 2);
    };
    if (!inside_grid(p) || !inside_grid(q))
        return std::numeric_limits<float>::infinity();
    const auto sample = [](const cv::Mat& g, float x, float y) {
        const int x0 = std::min(static_cast<int>(x), g.cols - 2);
        const int y0 = std::min(static_cast<int>(y), g.rows - 2);
        const float ax = x - static_cast<float>(x0);
        const float ay = y - static_cast<float>(y0);
        const uchar* r0 = g.ptr<uchar>(y0);
        const uchar* r1 = g.ptr<uchar>(y0 + 1);
        return (1.0f - ay) * ((1.0f - ax) * r0[x0] + ax * r0[x0 + 1]) +
               ay * ((1.0f - ax) * r1[x0] + ax * r1[x0 + 1]);
    };
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += std::abs(sample(a, p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)) -
                            sample(b, q.x + static_cast<float>(dx), q.y + static_cast<float>(dy)));
    return sum / 9.0f;
}

bool found_near(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q, float below,
                int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (patch_difference(a, p, b,
                                 q + cv::Point2f(static_cast<float>(dx), static_cast<float>(dy))) <
                below)
                return true;
    return false;
}

namespace {

// The second frame's share at quarter cell (x/2, y/2) for half-grid cell (x, y): 1 or 0 where
// one frame is taken alone, below zero where the blend stands.
float one_sided_share(const PairMotion& motion, const Choice& choice, int x, int y, float t,
                      const Tuning& tuning) {
    const cv::Mat& g0 = motion.grey0.values;
    const cv::Mat& g1 = motion.grey1.values;
    const cv::Vec2f scale = motion.forward.cells_per_pixel(Grid::Quarter);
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
    // Only `from` shows what is at p: it is found nowhere near q in `other`, while what `other`
    // shows at q is found near p in `from`.
    const auto only_in = [&](const cv::Mat& from, cv::Point2f p, const cv::Mat& other,
                             cv::Point2f q) {
        return !found_near(from, p, other, q, tuning.unmatched, tuning.look_around) &&
               found_near(other, q, from, p, tuning.found, tuning.look_around);
    };
    if (lost(motion.forward_fit.values, p0) && only_in(g0, p0, g1, p1))
        return 1.0f;
    if (lost(motion.backward_fit.values, p1) && only_in(g1, p1, g0, p0))
        return 0.0f;
    return -1.0f;
}

}  // namespace

cv::Mat one_sided_weights(const PairMotion& motion, const Choice& choice, float t,
                          const Tuning& tuning) {
    const cv::Size half = choice.motion.size();
    cv::Mat share;
    // One decision for each quarter cell, that is every other cell of the half grid each way.
    for (int y = 0; y < half.height; y += 2) {
        const float* e = choice.miss.ptr<float>(y);
        for (int x = 0; x < half.width; x += 2) {
            if (!(e[x] > tuning.hopeless))
                continue;
            const float w1 = one_sided_share(motion, choice, x, y, t, tuning);
            if (w1 < 0.0f)
                continue;
            if (share.empty())
                share = cv::Mat(half, CV_32F, cv::Scalar(t));
            share(cv::Rect(x, y, std::min(2, half.width - x), std::min(2, half.height - y)))
                .setTo(w1);
        }
    }
    if (share.empty())
        return {};
    cv::Mat full;
    cv::resize(share, full, motion.full, 0, 0, cv::INTER_LINEAR);
    return full;
}

}  // namespace corvanta::interp
