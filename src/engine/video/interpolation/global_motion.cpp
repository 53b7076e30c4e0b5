// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/global_motion.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

namespace corvanta::interp {

namespace {

// The window phase correlation weighs the pictures by, for pictures of `size`: made once per
// thread and picture size, not for every pair of a video whose frames all share one size.
const cv::Mat& hanning_window(cv::Size size) {
    thread_local cv::Mat window;
    if (window.size() != size)
        cv::createHanningWindow(window, size, CV_32F);
    return window;
}

// The phase correlation surface of two pictures, on a size the DFT is quick for. It wraps
// around: cell (x, y) stands for a shift of (−x, −y), modulo its size.
cv::Mat correlation_surface(const cv::Mat& small0, const cv::Mat& small1) {
    const cv::Mat& window = hanning_window(small0.size());
    const int rows = cv::getOptimalDFTSize(small0.rows);
    const int cols = cv::getOptimalDFTSize(small0.cols);
    const auto spectrum = [&](const cv::Mat& small) {
        cv::Mat f;
        small.convertTo(f, CV_32F);
        cv::multiply(f, window, f);
        cv::copyMakeBorder(f, f, 0, rows - f.rows, 0, cols - f.cols, cv::BORDER_CONSTANT, 0);
        cv::Mat out;
        cv::dft(f, out, cv::DFT_COMPLEX_OUTPUT);
        return out;
    };
    // The two spectra at once: on a large picture the transform is most of this stage.
    cv::Mat spectra[2];
    cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            spectra[i] = spectrum(i == 0 ? small0 : small1);
    });
    cv::Mat cross;
    cv::mulSpectrums(spectra[0], spectra[1], cross, 0, true);
    for (int y = 0; y < rows; ++y) {
        auto* c = cross.ptr<cv::Vec2f>(y);
        for (int x = 0; x < cols; ++x) {
            const float m = std::hypot(c[x][0], c[x][1]);
            c[x] = m > 1e-20f ? c[x] / m : cv::Vec2f(0.0f, 0.0f);
        }
    }
    cv::Mat surface;
    cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    return surface;
}

// The peak at cell (x, y) of the surface, when that cell is the greatest of the 5 × 5 around it
// and their sum reaches `weakest`.
std::optional<Peak> peak_at(const cv::Mat& surface, int y, int x, double weakest) {
    const int rows = surface.rows;
    const int cols = surface.cols;
    const auto at = [&](int yy, int xx) {
        return surface.at<float>((yy + rows) % rows, (xx + cols) % cols);
    };
    const float v = surface.at<float>(y, x);
    double sum = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const float w = at(y + dy, x + dx);
            // Of two equal neighbours only the first in reading order counts.
            if (w > v || (w == v && (dy < 0 || (dy == 0 && dx < 0))))
                return std::nullopt;
            sum += w;
            sx += static_cast<double>(w) * dx;
            sy += static_cast<double>(w) * dy;
        }
    if (!(sum >= weakest))
        return std::nullopt;
    // The same from the 3 × 3 cells around it: the weaker peaks of things moving their own way
    // sit among others, whose cells pull the wider centre off (by half a cell on a square moving
    // over a still texture, which then matched it nowhere).
    double near = 0.0;
    double nx = 0.0;
    double ny = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const double w = std::max(0.0f, at(y + dy, x + dx));
            near += w;
            nx += w * dx;
            ny += w * dy;
        }
    const auto wrapped = [](double p, int size) { return p > size / 2.0 ? p - size : p; };
    const double px = wrapped(x + sx / sum, cols);
    const double py = wrapped(y + sy / sum, rows);
    const double qx = wrapped(x + nx / near, cols);
    const double qy = wrapped(y + ny / near, rows);
    return Peak{cv::Vec2f(static_cast<float>(-px), static_cast<float>(-py)),
                cv::Vec2f(static_cast<float>(-qx), static_cast<float>(-qy)), sum, v};
}

// Of two places of one peak, the one whose shift matches more of the pictures well: the part
// that moves by it. The wide centre is the one cv::phaseCorrelate gives and the one kept when
// neither matches more; where a square moving over a still texture made the strongest peak, it
// was two cells off.
cv::Vec2f closer_match(const GridMap& q0, const GridMap& q1, cv::Vec2f wide, cv::Vec2f narrow,
                       cv::Vec2f to_quarter, const Tuning& tuning) {
    if (cv::norm(wide - narrow) < 0.25)
        return wide;
    const auto matched = [&](cv::Vec2f c) {
        return cv::countNonZero(shift_error(q0, q1, c, to_quarter, tuning) < tuning.good_match);
    };
    return matched(narrow) > matched(wide) ? narrow : wide;
}

}  // namespace

std::vector<Peak> correlation_peaks(const cv::Mat& grey0, const cv::Mat& grey1, size_t most,
                                    double weakest) {
    const cv::Mat surface = correlation_surface(grey0, grey1);
    // A peak's own cell holds a good part of its sum: cells under this are not looked at.
    const auto lowest = static_cast<float>(weakest / 8.0);
    std::vector<Peak> peaks;
    for (int y = 0; y < surface.rows; ++y) {
        const float* row = surface.ptr<float>(y);
        for (int x = 0; x < surface.cols; ++x) {
            if (!(row[x] > lowest))
                continue;
            if (const std::optional<Peak> p = peak_at(surface, y, x, weakest))
                peaks.push_back(*p);
        }
    }
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak& a, const Peak& b) { return a.response > b.response; });
    const auto highest = std::max_element(
        peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.top < b.top; });
    if (highest != peaks.end())
        std::rotate(peaks.begin(), highest, highest + 1);
    if (peaks.size() > most)
        peaks.resize(most);
    return peaks;
}

cv::Mat shift_error(const GridMap& quarter0, const GridMap& quarter1, cv::Vec2f shift,
                    cv::Vec2f half_to_quarter, const Tuning& tuning) {
    const cv::Matx23f move(1.0f, 0.0f, shift[0] * half_to_quarter[0], 0.0f, 1.0f,
                           shift[1] * half_to_quarter[1]);
    cv::Mat moved;
    cv::warpAffine(quarter1.values, moved, move, quarter1.values.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    cv::absdiff(quarter0.values, moved, moved);
    cv::Mat error;
    cv::boxFilter(moved, error, CV_32F, {tuning.shift_window, tuning.shift_window});
    return error;
}

GlobalMotion global_motion(const GridMap& half0, const GridMap& half1, const GridMap& quarter0,
                           const GridMap& quarter1, cv::Size full, const Tuning& tuning) {
    GlobalMotion motion;
    if (half0.values.cols < 8 || half0.values.rows < 8)
        return motion;
    const cv::Vec2f to_quarter = scale_between(full, half0.grid, quarter0.grid);
    const std::vector<Peak> peaks =
        correlation_peaks(half0.values, half1.values, tuning.most_peaks, tuning.other_response);
    for (const Peak& p : peaks) {
        if (!std::isfinite(p.shift[0]) || !std::isfinite(p.shift[1]) ||
            !std::isfinite(p.narrow[0]) || !std::isfinite(p.narrow[1]))
            continue;
        if (&p == &peaks.front() && p.response >= tuning.shift_response)
            motion.base = closer_match(quarter0, quarter1, p.shift, p.narrow, to_quarter, tuning);
        else
            motion.others.push_back(p.narrow);
    }
    return motion;
}

}  // namespace corvanta::interp
