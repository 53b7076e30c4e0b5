// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "engine/core/failure.h"

namespace corvanta {

InterpolationMethod interpolation_method_from(const QString& name) {
    return name == QStringLiteral("linear") ? InterpolationMethod::Linear
                                            : InterpolationMethod::Optical;
}

namespace {

// The grey picture the motion is found on, 8-bit whatever the frame's depth: DIS and the
// matching thresholds work in 8-bit levels, and the top 8 bits hold all the motion there is.
cv::Mat grey_of(const Frame& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    if (grey.depth() == CV_16U)
        grey.convertTo(grey, CV_8U, 1.0 / 257.0);
    return grey;
}

}  // namespace

cv::Mat compute_flow(const Frame& img0, const Frame& img1) {
    const cv::Mat grey0 = grey_of(img0);
    const cv::Mat grey1 = grey_of(img1);
    cv::Mat flow;
    cv::calcOpticalFlowFarneback(grey0, grey1, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
    return flow;
}

namespace {

// The motion comes from DIS (OpenCV's dense inverse search). Measured on held-out frames of real
// footage it beat Farnebäck with our fixed parameters in quality, alone or as the start of a DIS
// pass, at less than half its cost; on an object moving ten pixels Farnebäck's 15-pixel box
// window smears the motion across its edges. The medium preset (the fast one scored lower), with
// twelve descent steps instead of twenty-five and three refinement passes instead of five, which
// scored the same for less; it works on half-size pictures (see estimate_motion). Patches four
// pixels apart instead of three would save more, but lose a small square moving ten pixels a
// frame. See the README for the figures.
cv::Ptr<cv::DISOpticalFlow> make_dis() {
    cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    dis->setGradientDescentIterations(12);
    dis->setVariationalRefinementIterations(3);
    dis->setFinestScale(0);
    return dis;
}

// The grey difference at which a pixel's flow counts half: more than noise and compression
// leave between two frames of one scene, less than a wrong match gives on any texture.
constexpr float kFitDifference = 12.0f;

// DIS's 8-pixel patches on the half-size picture, and a pyramid level below it, need this
// much picture each way; on less it fails.
constexpr int kSmallestForFlow = 23;

// The grid the motion is kept on: half the picture's size each way, rounded up (and the
// carrying step's grid: half of that again).
cv::Size half_size(cv::Size full) {
    return {(full.width + 1) / 2, (full.height + 1) / 2};
}

// The fit of a flow on the half grid: grey_from and grey_to are at half resolution, the flow
// too but still in full-resolution pixels (scale turns it into grid cells).
cv::Mat fit_of(const cv::Mat& grey_from, const cv::Mat& grey_to, const cv::Mat& flow,
               cv::Vec2f scale) {
    const int rows = flow.rows;
    const int cols = flow.cols;
    cv::Mat map(rows, cols, CV_32FC2);
    for (int y = 0; y < rows; ++y) {
        const auto* d = flow.ptr<cv::Vec2f>(y);
        auto* m = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < cols; ++x)
            m[x] = cv::Vec2f(static_cast<float>(x) + d[x][0] * scale[0],
                             static_cast<float>(y) + d[x][1] * scale[1]);
    }
    cv::Mat landed;
    cv::remap(grey_to, landed, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat diff;
    cv::absdiff(grey_from, landed, diff);
    // A 3×3 average: one pixel's match says little on flat areas and much on noise.
    cv::blur(diff, diff, {3, 3});
    cv::Mat fit(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        const uchar* e = diff.ptr<uchar>(y);
        float* o = fit.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const float r = static_cast<float>(e[x]) / kFitDifference;
            o[x] = 1.0f / (1.0f + r * r);
        }
    }
    return fit;
}

// Full-resolution pixels to grid cells, per axis.
cv::Vec2f grid_scale(cv::Size full, cv::Size grid) {
    return {static_cast<float>(grid.width) / static_cast<float>(full.width),
            static_cast<float>(grid.height) / static_cast<float>(full.height)};
}

// Sums of carried motion on a grid: the weighted motion (x, y) and the weight of each cell, with
// one cell of margin on every side, so that the cells around any landing point inside the grid
// exist without a check.
cv::Mat padded_sums(cv::Size grid) {
    return cv::Mat(grid.height + 2, grid.width + 2, CV_32FC3, cv::Scalar::all(0.0));
}

cv::Mat inside(const cv::Mat& padded) {
    return padded(cv::Rect(1, 1, padded.cols - 2, padded.rows - 2));
}

// Carries motion along a flow: every cell of `flow` is moved to where `share` of its motion
// takes it, and there leaves that motion (times `sign`) with weight `trust` times its fit (1
// without a fit map) on the four cells around the landing point, bilinearly shared, into
// `padded` (see padded_sums). scale turns the flow's full-resolution pixels into grid cells;
// the motion left behind stays in pixels.
void splat(const cv::Mat& flow, const cv::Mat* fit, float share, float sign, float trust,
           cv::Vec2f scale, cv::Mat& padded) {
    const int rows = flow.rows;
    const int cols = flow.cols;
    CV_Assert(padded.rows == rows + 2 && padded.cols == cols + 2 && padded.type() == CV_32FC3);
    const float sx = share * scale[0];
    const float sy = share * scale[1];
    for (int y = 0; y < rows; ++y) {
        const auto* f = flow.ptr<cv::Vec2f>(y);
        const float* q = fit ? fit->ptr<float>(y) : nullptr;
        for (int x = 0; x < cols; ++x) {
            const float tx = static_cast<float>(x) + sx * f[x][0];
            const float ty = static_cast<float>(y) + sy * f[x][1];
            if (!(tx > -1.0f && ty > -1.0f && tx < static_cast<float>(cols) &&
                  ty < static_cast<float>(rows)))
                continue;  // lands outside the picture (or the flow is not a number)
            // Both are above −1 here, so truncating one more than each rounds down.
            const int x0 = static_cast<int>(tx + 1.0f) - 1;
            const int y0 = static_cast<int>(ty + 1.0f) - 1;
            const float ax = tx - static_cast<float>(x0);
            const float ay = ty - static_cast<float>(y0);
            const float w = q ? trust * q[x] : trust;
            const float mx = sign * f[x][0];
            const float my = sign * f[x][1];
            const float wu = w * (1.0f - ay);
            const float wl = w * ay;
            const float weights[4] = {wu * (1.0f - ax), wu * ax, wl * (1.0f - ax), wl * ax};
            float* const cells[2] = {padded.ptr<float>(y0 + 1) + 3 * (x0 + 1),
                                     padded.ptr<float>(y0 + 2) + 3 * (x0 + 1)};
            for (int i = 0; i < 4; ++i) {
                float* cell = cells[i / 2] + 3 * (i % 2);
                cell[0] += mx * weights[i];
                cell[1] += my * weights[i];
                cell[2] += weights[i];
            }
        }
    }
}

// The backward flow from the forward one: the forward flow carried all the way to the second
// frame, reversed. A cell that nothing reached (background the first frame did not show) takes
// the forward flow read in place, reversed. Moving it with the whole picture instead, as
// uncovered background would in theory, scored lower on every clip with occlusions we measured
// (crossing objects −0.3 to −0.8 dB, walking people −0.04 dB): the flow there is already
// smoothed towards its surroundings, and the choice among motions at t mends what remains.
// On held-out frames this scored as well as a second DIS pass the other way, for under a tenth
// of its cost.
cv::Mat reversed(const cv::Mat& forward, cv::Vec2f scale) {
    cv::Mat sums = padded_sums(forward.size());
    splat(forward, nullptr, 1.0f, -1.0f, 1.0f, scale, sums);
    const cv::Mat reached = inside(sums);
    constexpr float kReachedBy = 0.3f;  // of one whole cell's weight
    cv::Mat backward(forward.size(), CV_32FC2);
    for (int y = 0; y < forward.rows; ++y) {
        const auto* a = reached.ptr<cv::Vec3f>(y);
        const auto* f = forward.ptr<cv::Vec2f>(y);
        auto* b = backward.ptr<cv::Vec2f>(y);
        for (int x = 0; x < forward.cols; ++x)
            b[x] = a[x][2] > kReachedBy ? cv::Vec2f(a[x][0] / a[x][2], a[x][1] / a[x][2]) : -f[x];
    }
    return backward;
}

// How sharp the peak of the phase correlation must be for the picture to count as moving as
// one: a pan over any texture gives several times this, a scene of things moving their own
// ways or a flat picture less.
constexpr double kShiftResponse = 0.08;

// The window phase correlation weighs the pictures by, for pictures of `size`: made once per
// thread and picture size, not for every pair of a video whose frames all share one size.
const cv::Mat& hanning_window(cv::Size size) {
    thread_local cv::Mat window;
    if (window.size() != size)
        cv::createHanningWindow(window, size, CV_32F);
    return window;
}

// One peak of the phase correlation of two pictures: a shift in grid cells (the second picture
// at x + shift shows what the first shows at x), the correlation summed over the 5 × 5 cells
// around the peak (up to 1 for a picture that moves as one) and its own cell's value.
struct Peak {
    cv::Vec2f shift;
    cv::Vec2f narrow;  // the same from the 3 × 3 cells around it (see correlation_peaks)
    double response = 0.0;
    float top = 0.0f;
};

// The strongest peaks of the phase correlation of small0 and small1 (the same surface as
// cv::phaseCorrelate's, with its window): the shift of the picture as a whole and of the things
// that move their own way over it. The first is the one with the highest single cell, the
// picture's shift as cv::phaseCorrelate finds it; the others follow by their sums, at most
// `most` in all, none with a sum under `weakest`. Each is a local greatest value over the
// 5 × 5 cells around it, placed at their weighted centre.
std::vector<Peak> correlation_peaks(const cv::Mat& small0, const cv::Mat& small1, size_t most,
                                    double weakest) {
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
    cv::Mat cross;
    cv::mulSpectrums(spectrum(small0), spectrum(small1), cross, 0, true);
    for (int y = 0; y < rows; ++y) {
        auto* c = cross.ptr<cv::Vec2f>(y);
        for (int x = 0; x < cols; ++x) {
            const float m = std::hypot(c[x][0], c[x][1]);
            c[x] = m > 1e-20f ? c[x] / m : cv::Vec2f(0.0f, 0.0f);
        }
    }
    cv::Mat surface;
    cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    // The surface wraps around: cell (x, y) stands for a shift of (−x, −y), modulo its size.
    const auto at = [&](int y, int x) {
        return surface.at<float>((y + rows) % rows, (x + cols) % cols);
    };
    // A peak's own cell holds a good part of its sum: cells under this are not looked at.
    const auto lowest = static_cast<float>(weakest / 8.0);
    std::vector<Peak> peaks;
    for (int y = 0; y < rows; ++y) {
        const float* row = surface.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const float v = row[x];
            if (!(v > lowest))
                continue;
            bool top = true;
            double sum = 0.0;
            double sx = 0.0;
            double sy = 0.0;
            for (int dy = -2; dy <= 2 && top; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const float w = at(y + dy, x + dx);
                    // Of two equal neighbours only the first in reading order counts.
                    if (w > v || (w == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                        top = false;
                        break;
                    }
                    sum += w;
                    sx += static_cast<double>(w) * dx;
                    sy += static_cast<double>(w) * dy;
                }
            if (!top || !(sum >= weakest))
                continue;
            // The same from the 3 × 3 cells around it: the weaker peaks of things moving their
            // own way sit among others, whose cells pull the wider centre off (by half a cell
            // on a square moving over a still texture, which then matched it nowhere).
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
            peaks.push_back({cv::Vec2f(static_cast<float>(-px), static_cast<float>(-py)),
                             cv::Vec2f(static_cast<float>(-qx), static_cast<float>(-qy)), sum, v});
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

// The shifts of things moving their own way are looked for down to this sum: a square of a
// twentieth of the picture gives about twice it. Three besides the picture's own.
constexpr double kOtherResponse = 0.05;
constexpr size_t kMostPeaks = 4;

// A good match of a shift around a cell: an average grey difference under this many levels,
// over kShiftWindow × kShiftWindow cells of the quarter-size pictures.
constexpr float kGoodMatch = 4.0f;
constexpr int kShiftWindow = 5;

// How badly a shift (in half-grid cells) matches the two pictures around each cell of the
// quarter-size grey pictures q0 and q1: the grey difference averaged over 5 × 5 cells (about
// 9 × 9 of the half grid), at a quarter of the half grid's cost.
cv::Mat shift_error(const cv::Mat& q0, const cv::Mat& q1, cv::Vec2f c, cv::Vec2f to_quarter) {
    const cv::Matx23f move(1.0f, 0.0f, c[0] * to_quarter[0], 0.0f, 1.0f, c[1] * to_quarter[1]);
    cv::Mat moved;
    cv::warpAffine(q1, moved, move, q1.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::absdiff(q0, moved, moved);
    cv::Mat error;
    cv::boxFilter(moved, error, CV_32F, {kShiftWindow, kShiftWindow});
    return error;
}

// Of two places of one peak, the one whose shift matches more of the pictures well (an average
// difference under kGoodMatch levels): the part that moves by it. The wide centre is the one
// cv::phaseCorrelate gives and the one kept when neither matches more; where a square moving
// over a still texture made the strongest peak it was two cells off.
cv::Vec2f closer_match(const cv::Mat& q0, const cv::Mat& q1, cv::Vec2f wide, cv::Vec2f narrow,
                       cv::Vec2f to_quarter) {
    if (cv::norm(wide - narrow) < 0.25)
        return wide;
    const auto matched = [&](cv::Vec2f c) {
        return cv::countNonZero(shift_error(q0, q1, c, to_quarter) < kGoodMatch);
    };
    return matched(narrow) > matched(wide) ? narrow : wide;
}

// The least patch of cells, on the quarter grid, that counts as a thing of its own: 32 cells,
// about 23 × 23 pixels of the full picture. With 24, two of vtest's walking people took a patch
// each, and it lost 0.03 dB at ×4.
constexpr int kLeastThing = 32;

// Where another peak's shift `c` takes too few cells (`takes`) to be a part of the picture by
// their number, a thing small in the picture may still be among them: it shows as one compact
// patch of cells, and the background's shift fails both where it was and where it has gone
// (`base_error` over kGoodMatch at the cell the shift takes it to: something else arrived
// there). Keeps only the cells of such patches of at least kLeastThing cells and answers how
// many. Measured: a 40-px patch of fur moving 16 px over a photo of a facade, a fiftieth of a
// 320 × 240 picture, came out as faded copies without this. The second condition turns down
// most of what a repeating background (a facade's windows) matches by chance where moving
// things hide it: without it crossing objects lost 0.1 dB.
int compact_things(cv::Mat& takes, const cv::Mat& base_error, cv::Vec2f c, cv::Vec2f to_quarter) {
    const int dx = cvRound(c[0] * to_quarter[0]);
    const int dy = cvRound(c[1] * to_quarter[1]);
    int count = 0;
    for (int y = 0; y < takes.rows; ++y) {
        uchar* k = takes.ptr<uchar>(y);
        const float* b = base_error.ptr<float>(std::clamp(y + dy, 0, takes.rows - 1));
        for (int x = 0; x < takes.cols; ++x) {
            k[x] = k[x] && b[std::clamp(x + dx, 0, takes.cols - 1)] >= kGoodMatch;
            count += k[x];
        }
    }
    if (count < kLeastThing)
        return 0;
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centres;
    const int n = cv::connectedComponentsWithStats(takes, labels, stats, centres, 8, CV_32S);
    std::vector<uchar> thing(static_cast<size_t>(n), 0);
    count = 0;
    for (int i = 1; i < n; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area >= kLeastThing) {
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

// The start DIS gets, on the half grid (`half`): the picture's shift (`base`, zero when it
// stands still), and where another peak's shift matches the two pictures clearly better (a
// thing moving its own way), that one; decided on the quarter-size pictures q0 and q1. DIS
// tries its start on every patch at every level beside what it carries down from the level
// above, so a thing moving further than its coarsest level finds from a standstill, or against
// a pan, is found where its shift was handed in. Empty where no other shift took any cells.
cv::Mat start_field(const cv::Mat& q0, const cv::Mat& q1, cv::Vec2f base,
                    const std::vector<cv::Vec2f>& others, cv::Size half) {
    if (others.empty())
        return {};
    const cv::Vec2f to_quarter = grid_scale(half, q0.size());
    // Where a shift takes a cell's surroundings out of the picture it matches only the edge
    // pixels repeated, which measures nothing: there the cell keeps the picture's shift (else
    // a scroll's incoming strip took whatever matched it best by chance).
    const auto lands_inside = [&](int x, int y, cv::Vec2f c) {
        constexpr auto kReach = static_cast<float>(kShiftWindow / 2);
        const float tx = static_cast<float>(x) + c[0] * to_quarter[0];
        const float ty = static_cast<float>(y) + c[1] * to_quarter[1];
        return tx >= kReach && ty >= kReach && tx <= static_cast<float>(q0.cols - 1) - kReach &&
               ty <= static_cast<float>(q0.rows - 1) - kReach;
    };
    // Clearly better: under half the picture's shift's error less two levels, and a good match
    // in itself (see kGoodMatch), so that neither noise nor something the other picture hides
    // takes a shift that matches it by chance.
    constexpr float kRatio = 0.5f;
    constexpr float kMargin = 2.0f;
    // And over a part of the picture big enough to be a thing, or one compact thing (see
    // compact_things): on walking people, shifts that took a few hundred scattered cells cost as
    // much as they won.
    constexpr double kLeastPart = 0.02;
    const cv::Mat base_error = shift_error(q0, q1, base, to_quarter);
    cv::Mat best = base_error.clone();
    cv::Mat field(q0.size(), CV_32FC2, cv::Scalar(base[0], base[1]));
    cv::Mat takes(q0.size(), CV_8U);
    bool any = false;
    for (const cv::Vec2f& c : others) {
        const cv::Mat error = shift_error(q0, q1, c, to_quarter);
        int count = 0;
        for (int y = 0; y < field.rows; ++y) {
            const float* e = error.ptr<float>(y);
            const float* b = base_error.ptr<float>(y);
            uchar* k = takes.ptr<uchar>(y);
            for (int x = 0; x < field.cols; ++x) {
                k[x] = e[x] < std::min(b[x] * kRatio - kMargin, kGoodMatch) &&
                       lands_inside(x, y, base) && lands_inside(x, y, c);
                count += k[x];
            }
        }
        if (count < kLeastPart * static_cast<double>(field.total()) &&
            compact_things(takes, base_error, c, to_quarter) == 0)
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
    cv::resize(field, start, half, 0, 0, cv::INTER_NEAREST);
    return start;
}

// How far in from where one frame stops showing what the other does DIS's flow still feels it,
// in cells of the half grid: its patches are eight pixels of the half-size picture. Measured on
// the photo pan's edges, two cells were 15 dB worse than four, eight or sixteen no better.
constexpr int kPatchReach = 4;

// The picture's shift as DIS measured it where the picture moves with it: the median flow of the
// cells within a cell of the correlation's shift `base` (both on the half grid), away from the
// edges, where one frame does not show what the other does. The correlation's peak is good to a
// few hundredths of a cell, DIS's flow inside a moving picture to far better, and the edges that
// take the shift (see border_follows_shift) show every bit of the difference; the median, since
// on thin text on a plain ground the flow between the lines strays. `base` when under a quarter
// of the cells agree: then no pan is what moves the picture.
cv::Vec2f measured_shift(const cv::Mat& flow, cv::Vec2f base) {
    const int mx = kPatchReach + static_cast<int>(std::ceil(std::abs(base[0])));
    const int my = kPatchReach + static_cast<int>(std::ceil(std::abs(base[1])));
    std::vector<float> xs;
    std::vector<float> ys;
    int64_t looked = 0;
    for (int y = my; y < flow.rows - my; ++y) {
        const auto* f = flow.ptr<cv::Vec2f>(y);
        for (int x = mx; x < flow.cols - mx; ++x) {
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

}  // namespace

bool flow_fits(cv::Size size) {
    return size.width >= kSmallestForFlow && size.height >= kSmallestForFlow;
}

QString too_small_for_flow_line(cv::Size size) {
    return QStringLiteral(
               "⚠️ 画面仅 %1×%2，小于 "
               "%3×%3，光流无法计算，全片改用线性插值")
        .arg(size.width)
        .arg(size.height)
        .arg(kSmallestForFlow);
}

PairMotion estimate_motion(const Frame& img0, const Frame& img1) {
    CV_Assert(img0.size() == img1.size() && img0.type() == img1.type());
    const cv::Size half = half_size(img0.size());
    const cv::Vec2f scale = grid_scale(img0.size(), half);
    PairMotion motion;
    cv::Mat small0;
    cv::Mat small1;
    cv::resize(grey_of(img0), small0, half, 0, 0, cv::INTER_AREA);
    cv::resize(grey_of(img1), small1, half, 0, 0, cv::INTER_AREA);
    // DIS runs on the half-size pictures from its finest level up: the same levels as the
    // preset's finest scale 1 on the full pictures, without scaling its flow up to full size
    // only for us to average it down again. When the whole picture moves, DIS starts from that
    // shift: a long pan is more than its coarsest level can find from a standstill.
    // Things moving their own way show as further peaks of the same correlation; each is
    // handed to DIS where it matches (see start_field).
    const cv::Size coarse = half_size(half);
    cv::resize(small0, motion.grey0_coarse, coarse, 0, 0, cv::INTER_AREA);
    cv::resize(small1, motion.grey1_coarse, coarse, 0, 0, cv::INTER_AREA);
    const cv::Mat& quarter0 = motion.grey0_coarse;
    const cv::Mat& quarter1 = motion.grey1_coarse;
    const cv::Vec2f to_quarter = grid_scale(half, coarse);
    std::vector<Peak> peaks;
    if (small0.cols >= 8 && small0.rows >= 8)
        peaks = correlation_peaks(small0, small1, kMostPeaks, kOtherResponse);
    cv::Vec2f base(0.0f, 0.0f);
    std::vector<cv::Vec2f> others;
    for (const Peak& p : peaks) {
        if (!std::isfinite(p.shift[0]) || !std::isfinite(p.shift[1]) ||
            !std::isfinite(p.narrow[0]) || !std::isfinite(p.narrow[1]))
            continue;
        if (&p == &peaks.front() && p.response >= kShiftResponse)
            base = closer_match(quarter0, quarter1, p.shift, p.narrow, to_quarter);
        else
            others.push_back(p.narrow);
    }
    // A flow of the pictures' size handed in is DIS's start.
    motion.forward = start_field(quarter0, quarter1, base, others, half);
    // The picture's shift when it is at least a cell long (a shorter one DIS finds alone).
    const bool shifted = std::hypot(base[0], base[1]) >= 1.0f;
    if (shifted && motion.forward.empty())
        motion.forward = cv::Mat(half, CV_32FC2, cv::Scalar(base[0], base[1]));
    make_dis()->calc(small0, small1, motion.forward);
    // A cell DIS could not solve holds no number; left so, it would be sampled from a corner.
    cv::patchNaNs(motion.forward, 0.0);
    if (shifted) {
        const cv::Vec2f measured = measured_shift(motion.forward, base);
        motion.shift = cv::Vec2f(measured[0] / scale[0], measured[1] / scale[1]);
    }
    // From grid cells to full-resolution pixels.
    cv::multiply(motion.forward, cv::Scalar(1.0 / scale[0], 1.0 / scale[1]), motion.forward);
    motion.backward = reversed(motion.forward, scale);
    cv::resize(motion.forward, motion.forward_coarse, coarse, 0, 0, cv::INTER_AREA);
    cv::resize(motion.backward, motion.backward_coarse, coarse, 0, 0, cv::INTER_AREA);
    cv::resize(fit_of(small0, small1, motion.forward, scale), motion.forward_fit, coarse, 0, 0,
               cv::INTER_AREA);
    cv::resize(fit_of(small1, small0, motion.backward, scale), motion.backward_fit, coarse, 0, 0,
               cv::INTER_AREA);
    return motion;
}

namespace {

// Where the scene at (x, y) and time t was in the first frame, back along the motion m by t,
// and where it will be in the second, on by 1 − t.
inline void sample_points(float fx, float fy, cv::Vec2f m, float t, float s, cv::Vec2f& at0,
                          cv::Vec2f& at1) {
    at0 = cv::Vec2f(fx - t * m[0], fy - t * m[1]);
    at1 = cv::Vec2f(fx + s * m[0], fy + s * m[1]);
}

// The sampling steps run a band of rows at a time, each band's maps and samples used while
// they are still in the cache: over the whole picture at once every step streamed a few
// megabytes through memory that the next one read back (measured: a third less CPU time for
// the in-between frame's sampling at 720×528). Each sample is the same as over the whole.
constexpr int kBandRows = 16;

// How badly a motion matches the two frames at t, for each cell of the half grid: the grey
// difference between where it says the scene was in the first frame and will be in the second,
// averaged over about ten pixels each way (one pixel says little on flat areas and much on
// noise). Measured on the coarse grid, 3 × 3 cells there, and brought up to the half grid
// bilinearly: the same reach as 5 × 5 half-grid cells for a quarter of the sampling, which was
// a tenth of the whole job's work at ×4. row(y) is row y of the motion on the half grid in
// full-resolution pixels, which `scale` turns into coarse cells; each coarse cell follows the
// mean of its four half-grid cells.
template <typename Row>
cv::Mat mismatch_of(const PairMotion& motion, float t, cv::Vec2f scale, Row row) {
    const cv::Size half = motion.forward.size();
    const cv::Size coarse = motion.grey0_coarse.size();
    const cv::Vec2f mean_scale = scale * 0.25f;  // the sum of four cells into coarse cells
    const float s = 1.0f - t;
    cv::Mat diff(coarse, CV_8U);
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
                const cv::Vec2f* bottom = row(std::min(2 * y + 1, half.height - 1));
                auto* m0 = map0.ptr<cv::Vec2f>(y - begin);
                auto* m1 = map1.ptr<cv::Vec2f>(y - begin);
                const auto fy = static_cast<float>(y);
                for (int x = 0; x < coarse.width; ++x) {
                    const int l = 2 * x;
                    const int r = std::min(l + 1, half.width - 1);
                    const cv::Vec2f m = top[l] + top[r] + bottom[l] + bottom[r];
                    sample_points(static_cast<float>(x), fy,
                                  cv::Vec2f(m[0] * mean_scale[0], m[1] * mean_scale[1]), t, s,
                                  m0[x], m1[x]);
                }
            }
            cv::remap(motion.grey0_coarse, from0, map0.rowRange(0, end - begin), cv::noArray(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::remap(motion.grey1_coarse, from1, map1.rowRange(0, end - begin), cv::noArray(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::Mat band = diff.rowRange(begin, end);
            cv::absdiff(from0, from1, band);
        }
    });
    cv::Mat averaged;
    cv::boxFilter(diff, averaged, CV_32F, {3, 3});
    cv::Mat out;
    cv::resize(averaged, out, half, 0, 0, cv::INTER_LINEAR);
    return out;
}

// The same for a motion field on the half grid.
cv::Mat mismatch_at(const PairMotion& motion, const cv::Mat& field, float t, cv::Vec2f scale) {
    return mismatch_of(motion, t, scale, [&](int y) { return field.ptr<cv::Vec2f>(y); });
}

// The same for one motion everywhere (the whole picture's shift).
cv::Mat mismatch_at(const PairMotion& motion, cv::Vec2f shift, float t, cv::Vec2f scale) {
    const cv::Mat everywhere(1, motion.forward.cols, CV_32FC2, cv::Scalar(shift[0], shift[1]));
    return mismatch_of(motion, t, scale, [&](int) { return everywhere.ptr<cv::Vec2f>(0); });
}

// The grey difference of the 3 × 3 cells around p in a and around q in b (coarse grid, bilinear),
// averaged; infinite where either reaches beyond the border, which only repeats the edge.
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

// Whether what `a` shows around p is found in `b` within kLookAround cells of q: a patch there
// that differs from it by under `below` grey levels (it stops at the first).
constexpr int kLookAround = 5;  // coarse cells: twenty pixels each way
bool found_near(const cv::Mat& a, cv::Point2f p, const cv::Mat& b, cv::Point2f q, float below) {
    for (int dy = -kLookAround; dy <= kLookAround; ++dy)
        for (int dx = -kLookAround; dx <= kLookAround; ++dx)
            if (patch_difference(a, p, b,
                                 q + cv::Point2f(static_cast<float>(dx), static_cast<float>(dy))) <
                below)
                return true;
    return false;
}

// How much a sample at p counts by how far inside the picture it is: fully from the edge
// pixels inwards, nothing from kEdgeRamp pixels beyond them, a ramp between, so that where a
// sample leaves the picture no hard step shows. Half a pixel: a sample further out is the edge
// pixel repeated, and with a ramp of a pixel and a half the line whose samples fell a pixel out
// came out 4 to 9 grey levels off along the whole edge of a pan.
constexpr float kEdgeRamp = 0.5f;

float inside_weight(cv::Vec2f p, float last_x, float last_y) {
    const float d = std::min(std::min(p[0], last_x - p[0]), std::min(p[1], last_y - p[1]));
    return std::clamp(1.0f + d / kEdgeRamp, 0.0f, 1.0f);
}

// Pixel x of the two sampled rows blended by the shares w0 and w1, scaled to add up to one.
template <typename T>
inline void blend_pixel(const T* from0, const T* from1, T* out, int x, float w0, float w1) {
    const float k = 1.0f / (w0 + w1);
    w0 *= k;
    w1 *= k;
    for (int c = 0; c < 3; ++c)
        out[3 * x + c] = cv::saturate_cast<T>(w0 * static_cast<float>(from0[3 * x + c]) +
                                              w1 * static_cast<float>(from1[3 * x + c]));
}

// The blend of the two sampled frames on columns [begin, end) of row y, point by point, where
// the plain blend by (1 − t, t) does not do:
// - where samples may leave the picture (`share` null): a sample from beyond the border is
//   only the edge pixel repeated, so where one frame shows the point and the other does not,
//   the one that shows it is taken alone; points whose samples are both inside are left as
//   the plain blend made them;
// - where one frame's sample is something the other frame does not show anywhere near (see
//   one_sided_shares): `share` holds the second frame's share at each pixel, t where the plain
//   blend (or the edge rule above) stands, and those points are left as they are. A sample
//   from beyond the border still gets no share where the other is inside.
// `motion` is the row's motion at full size.
template <typename T>
void blend_row(const T* from0, const T* from1, T* out, const cv::Vec2f* motion, const float* share,
               int y, int begin, int end, float last_x, float last_y, float t) {
    constexpr float kSame = 1e-4f;
    const float s = 1.0f - t;
    const auto fy = static_cast<float>(y);
    for (int x = begin; x < end; ++x) {
        const bool shared = share && std::abs(share[x] - t) >= kSame;
        if (share && !shared)
            continue;
        const float w = shared ? share[x] : t;
        cv::Vec2f at0;
        cv::Vec2f at1;
        sample_points(static_cast<float>(x), fy, motion[x], t, s, at0, at1);
        const float in0 = inside_weight(at0, last_x, last_y);
        const float in1 = inside_weight(at1, last_x, last_y);
        if (!shared && in0 == 1.0f && in1 == 1.0f)
            continue;
        float w0 = (1.0f - w) * in0;
        float w1 = w * in1;
        if (w0 + w1 <= 0.0f) {  // neither shows it: the blend of what both repeat
            w0 = 1.0f - w;
            w1 = w;
        }
        blend_pixel(from0, from1, out, x, w0, w1);
    }
}

// The least and greatest motion (in full-resolution pixels) on one row of the half grid.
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

// Where full-size row y's samples may leave the picture, so that only there the blend needs a
// look of its own: its columns [0, lead) and [trail, cols), or all of them. The motion scaled
// up bilinearly to row y stays within that of the half grid's rows around it (`reach`), which
// bounds how far left, right, up or down its samples go; a pixel's margin covers the rounding.
// Sideways motion takes samples out at the ends of a row, vertical motion at the top and
// bottom rows, which are then covered whole. A superset is enough: blend_row leaves
// every sample inside the picture as the plain blend made it.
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

// One band's maps and samples, kBandRows rows: a thread keeps them for all its bands. The maps
// are in cv::remap's own fixed-point form (whole pixels, and the fraction in 1/32 steps), which
// it would otherwise make from float maps on every call: a sixth of its time.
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

// Rows [begin, end) of the in-between frame at t, at most kBandRows of them: both frames
// sampled where the full-size motion `full` says the scene was and will be, blended by t;
// where samples leave the picture or one frame is taken alone, the blend of blend_row.
template <typename T>
void warp_rows(const Frame& img0, const Frame& img1, const cv::Mat& full,
               const std::vector<RowReach>& reach, const cv::Mat& shares, double t, int begin,
               int end, BandBuffers& band, Frame& out) {
    const int rows = end - begin;
    const int cols = full.cols;
    const auto tf = static_cast<float>(t);
    const float s = 1.0f - tf;
    const auto last_x = static_cast<float>(cols - 1);
    const auto last_y = static_cast<float>(full.rows - 1);
    band.map0.create(kBandRows, cols, CV_16SC2);
    band.map1.create(kBandRows, cols, CV_16SC2);
    band.fraction0.create(kBandRows, cols, CV_16UC1);
    band.fraction1.create(kBandRows, cols, CV_16UC1);
    cv::Mat map0 = band.map0.rowRange(0, rows);
    cv::Mat map1 = band.map1.rowRange(0, rows);
    cv::Mat fraction0 = band.fraction0.rowRange(0, rows);
    cv::Mat fraction1 = band.fraction1.rowRange(0, rows);
    int lead[kBandRows];
    int trail[kBandRows];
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
            sample_points(static_cast<float>(x), fy, m[x], tf, s, at0, at1);
            fixed_point(at0, m0[x], a0[x]);
            fixed_point(at1, m1[x], a1[x]);
        }
        edge_columns(reach, y, full.size(), tf, lead[i], trail[i]);
    }

    // Beyond the border the edge pixels repeat, so that nothing dark creeps in where both
    // samples fall outside; where only one does, the blend below leaves it out.
    band.from0.create(kBandRows, cols, img0.type());
    band.from1.create(kBandRows, cols, img0.type());
    cv::Mat from0 = band.from0.rowRange(0, rows);
    cv::Mat from1 = band.from1.rowRange(0, rows);
    cv::remap(img0, from0, map0, fraction0, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(img1, from1, map1, fraction1, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat blended = out.rowRange(begin, end);
    cv::addWeighted(from0, 1.0 - t, from1, t, 0.0, blended);
    for (int i = 0; i < rows; ++i) {
        const T* f0 = from0.ptr<T>(i);
        const T* f1 = from1.ptr<T>(i);
        T* o = blended.ptr<T>(i);
        const auto* m = full.ptr<cv::Vec2f>(begin + i);
        blend_row(f0, f1, o, m, nullptr, begin + i, 0, lead[i], last_x, last_y, tf);
        blend_row(f0, f1, o, m, nullptr, begin + i, trail[i], cols, last_x, last_y, tf);
        if (!shares.empty())
            blend_row(f0, f1, o, m, shares.ptr<float>(begin + i), begin + i, 0, cols, last_x,
                      last_y, tf);
    }
}

// Where every candidate motion misses the two frames at t by more than this many grey levels,
// one of them may show something the other does not (see one_sided_shares).
constexpr float kHopeless = 40.0f;
// Found near by: a patch within kLookAround cells that differs by under kFound levels. Found
// nowhere: none under kUnmatched. A frame's flow that has lost its way: a fit under kLostFit.
constexpr float kFound = 8.0f;
constexpr float kUnmatched = 24.0f;
constexpr float kLostFit = 0.2f;

// Where no motion matches the two frames at t, one of them may show something the other does
// not show anywhere near: a thing that is there in one frame only (a flash of text, a damaged
// band, a glitch) or background a thing has just uncovered. When what the first frame shows
// there is found nowhere near in the second and its flow leads nowhere that fits, while what
// the second shows is found near by in the first, the second is taken alone, and the other way
// round: the blend of both would show half of what is in one frame only. Measured on held-out
// frames of opencv-doc's Megamind_bugy.avi (one-frame glitches every fifth frame) +1.0 / +0.5
// dB at ×2 / ×4, and the strip a square leaves behind over a photo's plain wall a quarter
// nearer the truth; the other clips within 0.05 dB. The second frame's share at every
// full-size pixel, t where the blend stands; empty where it stands everywhere.
cv::Mat one_sided_shares(const PairMotion& motion, const cv::Mat& chosen, const cv::Mat& miss,
                         float t, cv::Vec2f scale, cv::Size full_size) {
    const cv::Mat& g0 = motion.grey0_coarse;
    const cv::Mat& g1 = motion.grey1_coarse;
    const float s = 1.0f - t;
    const auto lost = [](const cv::Mat& fit, cv::Point2f p) {
        const int fx = std::clamp(cvRound(p.x), 0, fit.cols - 1);
        const int fy = std::clamp(cvRound(p.y), 0, fit.rows - 1);
        return fit.at<float>(fy, fx) < kLostFit;
    };
    // Only `from` shows what is at p: it is found nowhere near q in `other`, while what `other`
    // shows at q is found near p in `from`.
    const auto only_in = [](const cv::Mat& from, cv::Point2f p, const cv::Mat& other,
                            cv::Point2f q) {
        return !found_near(from, p, other, q, kUnmatched) && found_near(other, q, from, p, kFound);
    };
    cv::Mat share;
    // One decision for each coarse cell, that is every other cell of the half grid each way.
    for (int y = 0; y < chosen.rows; y += 2) {
        const auto* m = chosen.ptr<cv::Vec2f>(y);
        const float* e = miss.ptr<float>(y);
        for (int x = 0; x < chosen.cols; x += 2) {
            if (!(e[x] > kHopeless))
                continue;
            const cv::Point2f at(static_cast<float>(x) * 0.5f, static_cast<float>(y) * 0.5f);
            const cv::Point2f d(m[x][0] * scale[0], m[x][1] * scale[1]);
            const cv::Point2f p0 = at - t * d;
            const cv::Point2f p1 = at + s * d;
            // Both samples inside the picture: at its border the strip one frame lacks is the
            // edge pass's business, and a sample beyond it is only the edge repeated.
            if (!std::isfinite(patch_difference(g0, p0, g1, p1)))
                continue;
            float w1 = -1.0f;
            if (lost(motion.forward_fit, p0) && only_in(g0, p0, g1, p1))
                w1 = 1.0f;
            else if (lost(motion.backward_fit, p1) && only_in(g1, p1, g0, p0))
                w1 = 0.0f;
            if (w1 < 0.0f)
                continue;
            if (share.empty())
                share = cv::Mat(chosen.size(), CV_32F, cv::Scalar(t));
            share(cv::Rect(x, y, std::min(2, chosen.cols - x), std::min(2, chosen.rows - y)))
                .setTo(w1);
        }
    }
    if (share.empty())
        return {};
    cv::Mat full;
    cv::resize(share, full, full_size, 0, 0, cv::INTER_LINEAR);
    return full;
}

}  // namespace

// Near the picture's edges in a pan, the motion of the strip that comes into view (or goes out
// of it) cannot be judged by matching: one frame does not show it. DIS's patches there reach out
// of the picture and lose the pan, and a sample taken along such a motion is blended from the
// wrong place. So the cells whose samples the picture's shift takes outside take the shift
// themselves, when the inside next to them moves with it (the background of a pan, not an
// object leaving the picture with its own motion; see with_pan below). `scale` turns pixels into
// cells of `chosen`; the rows' reach grows by the shift where it was given.
void border_follows_shift(cv::Mat& chosen, cv::Vec2f shift, float t, cv::Vec2f scale,
                          std::vector<RowReach>& reach) {
    const float s = 1.0f - t;
    const float dx = shift[0] * scale[0];
    const float dy = shift[1] * scale[1];
    const int cols = chosen.cols;
    const int rows = chosen.rows;
    // The cells whose samples stay inside: x - t·dx and x + s·dx within [0, cols - 1], and so on,
    // and kPatchReach cells more each way, where DIS's patches see part of the strip too.
    const int left = kPatchReach + static_cast<int>(std::ceil(std::max(t * dx, -s * dx)));
    const int right =
        cols - 1 - kPatchReach - static_cast<int>(std::ceil(std::max(-t * dx, s * dx)));
    const int top = kPatchReach + static_cast<int>(std::ceil(std::max(t * dy, -s * dy)));
    const int bottom =
        rows - 1 - kPatchReach - static_cast<int>(std::ceil(std::max(-t * dy, s * dy)));
    if (left > right || top > bottom)
        return;                     // nothing stays inside to tell what the pan's motion is
    constexpr float kAgree = 1.0f;  // pixels, squared below
    const auto agrees = [&](cv::Vec2f m) {
        const cv::Vec2f d = m - shift;
        return d.dot(d) <= kAgree * kAgree;
    };
    const auto take_shift = [&](cv::Vec2f& m, int y) {
        m = shift;
        reach[static_cast<size_t>(y)].add(shift);
    };
    // The columns of [from, to] outside [skip_from, skip_to] (all of them when that is empty):
    // a frame's worth of cells each time, so only the ring around the inside is walked.
    const auto outside = [](int from, int to, int skip_from, int skip_to, auto&& f) {
        if (skip_from > skip_to) {
            for (int x = from; x <= to; ++x)
                f(x);
            return;
        }
        for (int x = from; x <= std::min(to, skip_from - 1); ++x)
            f(x);
        for (int x = std::max(from, skip_to + 1); x <= to; ++x)
            f(x);
    };
    // Whether the inside next to an edge cell moves with the pan: the nearest inner cell does,
    // or at least half of the kLook cells inward from it along its row (beside the left and
    // right edges) or its column (above and below). The nearest cell is the first of those, so
    // one answer per row end and column end serves every edge cell beside it. The nearest cell
    // alone was not enough: where DIS strayed by a pixel and a half over a plain patch next to
    // the edge, the edge cells kept DIS's motion, 3 px off, and a blotch up to 43 levels off
    // showed in the strip one frame lacks. Measured on the photo pan's outer 32 px at ×2:
    // 67.7 dB with the nearest cell alone, 75.4 with 8 cells, 79.5 with 16, 80.2 with 32 (the
    // inside 80.9). The nearest cell still says yes alone: the synthetic pan, whose own moving
    // parts reach the edges, lost 0.19 dB when the majority alone decided, and stays within
    // 0.05 dB so.
    constexpr int kLook = 32;
    const auto with_pan = [&](int x0, int y0, int step_x, int step_y, int n) -> uchar {
        const bool nearest = agrees(chosen.ptr<cv::Vec2f>(y0)[x0]);
        int count = nearest ? 1 : 0;
        for (int i = 1; i < n; ++i)
            count += agrees(chosen.ptr<cv::Vec2f>(y0 + i * step_y)[x0 + i * step_x]) ? 1 : 0;
        return nearest || 2 * count >= n;
    };
    const int across = std::min(kLook, right - left + 1);
    const int down = std::min(kLook, bottom - top + 1);
    std::vector<uchar> row_left(static_cast<size_t>(rows));
    std::vector<uchar> row_right(static_cast<size_t>(rows));
    for (int y = top; y <= bottom; ++y) {
        row_left[static_cast<size_t>(y)] = with_pan(left, y, 1, 0, across);
        row_right[static_cast<size_t>(y)] = with_pan(right, y, -1, 0, across);
    }
    std::vector<uchar> column_top(static_cast<size_t>(cols));
    std::vector<uchar> column_bottom(static_cast<size_t>(cols));
    for (int x = left; x <= right; ++x) {
        column_top[static_cast<size_t>(x)] = with_pan(x, top, 0, 1, down);
        column_bottom[static_cast<size_t>(x)] = with_pan(x, bottom, 0, -1, down);
    }
    // The cells looked at inward are never among those changed, and were read above.
    for (int y = 0; y < rows; ++y) {
        const bool edge_row = y < top || y > bottom;
        auto* m = chosen.ptr<cv::Vec2f>(y);
        const auto row = static_cast<size_t>(y);
        outside(0, cols - 1, edge_row ? 1 : left, edge_row ? 0 : right, [&](int x) {
            const auto at = static_cast<size_t>(std::clamp(x, left, right));
            const bool pan = y < top      ? column_top[at]
                             : y > bottom ? column_bottom[at]
                             : x < left   ? row_left[row]
                                          : row_right[row];
            if (pan)
                take_shift(m[x], y);
        });
    }
    // Further in, DIS's coarser levels still see the strip: the pan's motion there comes out a
    // few tenths of a pixel off, which on a detailed picture is a few levels along the edges.
    // The cells within sixteen of the edge cells (32 pixels of the half-size picture) that
    // agree with the shift take it. Measured: the photo pan's outer 32 pixels 62.0 → 67.7 dB at
    // ×2 (within half a pixel instead: 62.0), real clips within 0.01 dB on the whole.
    constexpr int kNear = 16;
    for (int y = top; y <= bottom; ++y) {
        const bool near_row = y < top + kNear || y > bottom - kNear;
        auto* m = chosen.ptr<cv::Vec2f>(y);
        outside(left, right, near_row ? 1 : left + kNear, near_row ? 0 : right - kNear, [&](int x) {
            if (agrees(m[x]))
                take_shift(m[x], y);
        });
    }
}

Frame motion_frame(const Frame& img0, const Frame& img1, const PairMotion& motion, double t) {
    CV_Assert((img0.type() == CV_8UC3 || img0.type() == CV_16UC3) && img1.type() == img0.type() &&
              img0.size() == img1.size());
    const cv::Size half = half_size(img0.size());
    CV_Assert(motion.forward.size() == half && motion.forward.type() == CV_32FC2);
    CV_Assert(motion.backward.size() == half && motion.backward.type() == CV_32FC2);
    const cv::Size coarse = half_size(half);
    CV_Assert(motion.forward_coarse.size() == coarse && motion.backward_coarse.size() == coarse);
    CV_Assert(motion.forward_fit.size() == coarse && motion.backward_fit.size() == coarse);
    CV_Assert(motion.grey0_coarse.size() == coarse && motion.grey1_coarse.size() == coarse);
    const int rows = img0.rows;
    const auto tf = static_cast<float>(t);
    const float s = 1.0f - tf;

    // The motion through each point of the picture at time t. The flows are known where things
    // are in the frames, not where they are at t, so every pixel of both frames is carried to
    // its place at t and leaves its motion there; the nearer frame counts for more. A moving
    // object then takes its own motion along, and the background it uncovers keeps the
    // background's, from the frame that shows it.
    // Carried on the coarse grid, then brought up to the half grid bilinearly: the sums of
    // weighted motion and of weights are scaled up together, so their ratio stays a weighted
    // mean.
    const cv::Vec2f scale = grid_scale(img0.size(), coarse);
    cv::Mat sums = padded_sums(coarse);
    splat(motion.forward_coarse, &motion.forward_fit, tf, 1.0f, s, scale, sums);
    splat(motion.backward_coarse, &motion.backward_fit, s, -1.0f, tf, scale, sums);
    cv::Mat carried;
    cv::resize(inside(sums), carried, half, 0, 0, cv::INTER_LINEAR);

    // The candidates: the flows read in place, mixed by how near t is to each frame (on real
    // footage, where the flows are smooth and a little noisy, the steadier estimate), and the
    // carried motion where anything arrived (elsewhere the first again).
    constexpr float kReached = 0.02f;
    cv::Mat here(half, CV_32FC2);
    cv::Mat arrived(half, CV_32FC2);
    for (int y = 0; y < half.height; ++y) {
        const auto* f = motion.forward.ptr<cv::Vec2f>(y);
        const auto* b = motion.backward.ptr<cv::Vec2f>(y);
        const auto* a = carried.ptr<cv::Vec3f>(y);
        auto* h = here.ptr<cv::Vec2f>(y);
        auto* r = arrived.ptr<cv::Vec2f>(y);
        for (int x = 0; x < half.width; ++x) {
            h[x] = s * f[x] - tf * b[x];
            r[x] = a[x][2] > kReached ? cv::Vec2f(a[x][0] / a[x][2], a[x][1] / a[x][2]) : h[x];
        }
    }

    // Which motion each point follows. By default the one read in place, unless the carried
    // motion says that something else arrived here by t (an object that moved by more than its
    // own blur, the background it uncovered). Then whichever candidate matches the two frames
    // at t clearly better than that default replaces it: the carried motion where the flows
    // read in place smeared a fast object, the whole picture's shift where DIS lost a long pan.
    // Uncovered background matches neither way (one frame hides it), so there the default
    // stands; the margin keeps noise from flipping a point between near-equal motions.
    constexpr float kDisagree = 1.5f;  // pixels at t, measured on held-out frames
    constexpr float kDisagree2 = kDisagree * kDisagree;
    const cv::Mat miss_here = mismatch_at(motion, here, tf, scale);
    const cv::Mat miss_arrived = mismatch_at(motion, arrived, tf, scale);
    const cv::Mat miss_shift =
        motion.shift ? mismatch_at(motion, *motion.shift, tf, scale) : cv::Mat();
    // Clearly better. The two local motions must differ by more: by three fifths and eight grey
    // levels, since where they disagree a little the difference in matching is mostly noise,
    // and a looser bar flipped points between them on walking legs and crossing objects. The
    // whole picture's shift, one motion for everything, needs less: a fifth and one level (on the
    // coarse grid's smoother pictures two levels let DIS's slightly-off motion keep a pan).
    constexpr float kLocalRatio = 0.4f;
    constexpr float kLocalMargin = 8.0f;
    constexpr float kShiftRatio = 0.8f;
    constexpr float kShiftMargin = 1.0f;
    cv::Mat chosen(half, CV_32FC2);
    cv::Mat chosen_miss(half, CV_32F);
    std::vector<RowReach> reach(static_cast<size_t>(half.height));
    for (int y = 0; y < half.height; ++y) {
        RowReach& row_reach = reach[static_cast<size_t>(y)];
        const auto* h = here.ptr<cv::Vec2f>(y);
        const auto* r = arrived.ptr<cv::Vec2f>(y);
        const float* eh = miss_here.ptr<float>(y);
        const float* er = miss_arrived.ptr<float>(y);
        const float* es = motion.shift ? miss_shift.ptr<float>(y) : nullptr;
        auto* m = chosen.ptr<cv::Vec2f>(y);
        float* cm = chosen_miss.ptr<float>(y);
        for (int x = 0; x < half.width; ++x) {
            const cv::Vec2f apart = tf * (r[x] - h[x]);
            const bool carried_wins = apart.dot(apart) > kDisagree2;
            cv::Vec2f best = carried_wins ? r[x] : h[x];
            const float default_miss = carried_wins ? er[x] : eh[x];
            float best_miss = default_miss;
            const float other = carried_wins ? eh[x] : er[x];
            if (other < default_miss * kLocalRatio - kLocalMargin) {
                best = carried_wins ? h[x] : r[x];
                best_miss = other;
            }
            if (es && es[x] < std::min(default_miss * kShiftRatio - kShiftMargin, best_miss)) {
                best = *motion.shift;
                best_miss = es[x];
            }
            m[x] = best;
            cm[x] = best_miss;
            row_reach.add(best);
        }
    }
    if (motion.shift)
        border_follows_shift(chosen, *motion.shift, tf, grid_scale(img0.size(), half), reach);

    const cv::Mat shares = one_sided_shares(motion, chosen, chosen_miss, tf, scale, img0.size());

    // Up to full size, then band by band where the scene at (x, y) and time t was in each
    // frame, both frames sampled there and blended.
    cv::Mat full;
    cv::resize(chosen, full, img0.size(), 0, 0, cv::INTER_LINEAR);
    Frame out(img0.size(), img0.type());
    const int bands = (rows + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        BandBuffers buffers;
        for (int b = range.start; b < range.end; ++b) {
            const int begin = b * kBandRows;
            const int end = std::min(rows, begin + kBandRows);
            if (out.depth() == CV_16U)
                warp_rows<ushort>(img0, img1, full, reach, shares, t, begin, end, buffers, out);
            else
                warp_rows<uchar>(img0, img1, full, reach, shares, t, begin, end, buffers, out);
        }
    });
    return out;
}

Frame linear_blend(const Frame& img0, const Frame& img1, double t) {
    Frame out;
    cv::addWeighted(img0, 1.0 - t, img1, t, 0.0, out);
    return out;
}

namespace {

QString fallback_line(const QString& error) {
    return QStringLiteral("⚠️ 光流插帧失败，回退到线性插值: %1").arg(error);
}
QString copy_line(const QString& error) {
    return QStringLiteral("⚠️ 插帧失败，复制前一帧: %1").arg(error);
}

// The motion of a pair into `motion`, or why it could not be had into `error`.
void motion_of(const Frame& img0, const Frame& img1, PairMotion& motion, QString& error) {
    try {
        motion = estimate_motion(img0, img1);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        error = current_exception_text();
    }
}

// The flow path for one t, falling back to the blend; the blend's own failure is thrown.
Frame frame_from_motion(const Frame& img0, const Frame& img1, const PairMotion& motion,
                        QString error, double t, Reporter& reporter) {
    if (error.isEmpty()) {
        try {
            return motion_frame(img0, img1, motion, t);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            error = current_exception_text();
        }
    }
    reporter.log(fallback_line(error));
    return linear_blend(img0, img1, t);
}

}  // namespace

Frame interpolate_frame(const Frame& img0, const Frame& img1, Reporter& reporter, double timestep) {
    PairMotion motion;
    QString error;
    motion_of(img0, img1, motion, error);
    return frame_from_motion(img0, img1, motion, error, timestep, reporter);
}

PairInterpolator::PairInterpolator(const Frame& img0, const Frame& img1, int k,
                                   InterpolationMethod method)
    : img0_(img0), img1_(img1), k_(k), method_(method) {
    if (method == InterpolationMethod::Optical && k > 1)
        motion_of(img0, img1, motion_, flow_error_);
}

Frame PairInterpolator::frame(int j, Reporter& reporter) const {
    return frame_at(static_cast<double>(j) / k_, reporter);
}

Frame PairInterpolator::frame_at(double t, Reporter& reporter) const {
    try {
        return method_ == InterpolationMethod::Optical
                   ? frame_from_motion(img0_, img1_, motion_, flow_error_, t, reporter)
                   : linear_blend(img0_, img1_, t);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        reporter.log(copy_line(current_exception_text()));
        return img0_.clone();
    }
}

FrameSequence interpolate_pair(const Frame& img0, const Frame& img1, int k,
                               InterpolationMethod method, Reporter& reporter,
                               const CancelToken* cancel) {
    FrameSequence out;
    out.reserve(static_cast<size_t>(std::max(0, k - 1)));
    const PairInterpolator pair(img0, img1, k, method);
    for (int j = 1; j < k; ++j) {
        if (cancel)
            cancel->throw_if_cancelled();
        out.push_back(pair.frame(j, reporter));
    }
    return out;
}

FrameSequence corvanta_frame_interpolation(const FrameSequence& frames, Reporter& reporter,
                                           int target_fps_multiple, InterpolationMethod method) {
    const size_t n = frames.size();
    if (n < 2)
        return frames;
    const int k = target_fps_multiple;
    reporter.log(interpolation_start_line(k));
    if (method == InterpolationMethod::Optical && !flow_fits(frames.front().size())) {
        method = InterpolationMethod::Linear;
        reporter.log(too_small_for_flow_line(frames.front().size()));
    }
    FrameSequence out;
    out.reserve((n - 1) * static_cast<size_t>(k) + 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        out.push_back(frames[i]);
        for (Frame& f : interpolate_pair(frames[i], frames[i + 1], k, method, reporter)) {
            out.push_back(std::move(f));
        }
    }
    out.push_back(frames.back());
    reporter.log(interpolation_done_line(static_cast<int>(n), static_cast<int>(out.size())));
    return out;
}

QString interpolation_start_line(int k) {
    return QStringLiteral("🚀 开始自适应插帧 (x%1)").arg(k);
}

QString interpolation_done_line(int original_frames, int interpolated_frames) {
    return QStringLiteral("✅ 插帧完成: %1 → %2 帧").arg(original_frames).arg(interpolated_frames);
}

}  // namespace corvanta
