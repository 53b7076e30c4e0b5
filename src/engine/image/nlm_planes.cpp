// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/nlm_planes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <limits>

namespace corvanta::enhance {

namespace {

// Output pixels of one tile: its working rows stay in the level-2 cache through all the
// offsets of the search window (the sizes measured fastest on photographs).
constexpr int kTileRows = 64;
constexpr int kTileCols = 256;

using WeighFn = void (*)(const std::int32_t* distance, std::int32_t* weight, int count,
                         const int* table, int shift, std::int32_t last);

// weight[x] = table[min(distance[x] >> shift, last)]. The compiler does not gather on its own.
void weigh(const std::int32_t* __restrict distance, std::int32_t* __restrict weight, int count,
           const int* __restrict table, int shift, std::int32_t last) {
    for (int x = 0; x < count; ++x)
        weight[x] = table[std::min(distance[x] >> shift, last)];
}

[[gnu::target("avx2")]] void weigh_avx2(const std::int32_t* __restrict distance,
                                        std::int32_t* __restrict weight, int count,
                                        const int* __restrict table, int shift, std::int32_t last) {
    const __m256i most = _mm256_set1_epi32(last);
    const __m128i by = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(distance + x));
        const __m256i index = _mm256_min_epi32(_mm256_sra_epi32(d, by), most);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(weight + x),
                            _mm256_i32gather_epi32(table, index, 4));
    }
    weigh(distance + x, weight + x, count - x, table, shift, last);
}

WeighFn best_weigh() {
    return __builtin_cpu_supports("avx2") ? weigh_avx2 : weigh;
}

struct Tile {
    int channels;
    int cols;  // output columns
    int rows;  // output rows
    int template_half;
    int search_half;
    int shift;
    int last_weight;  // index of the first zero weight
    const int* weights;
    const std::uint8_t* const* planes;  // padded rows of each plane: planes[c] + y * step
    std::size_t step;
    int top;                   // padded row of the tile's first output row
    int left;                  // padded column of the tile's first output column
    std::uint8_t* const* out;  // out[c] + y * out_step: the tile's first output pixel
    std::size_t out_step;
    WeighFn weigh;
};

// The whole tile, offset by offset: the squared differences of the shifted planes, their
// vertical then horizontal running sums over the template, the weight of each patch distance,
// and the weighted pixels added up. Every pass is a straight loop over contiguous integers, so
// the compiler vectorises it; the weights are gathered where the processor can (weigh_avx2).
template <int Channels>
[[gnu::optimize("O3"), gnu::target_clones("avx2", "default")]] void denoise_tile(const Tile& t) {
    const int th = t.template_half;
    const int span = 2 * th + 1;
    const int wide = t.cols + 2 * th;
    const int tall = t.rows + 2 * th;
    std::vector<std::int32_t> squares(static_cast<std::size_t>(tall * wide));
    std::vector<std::int32_t> columns(static_cast<std::size_t>(wide));
    std::vector<std::int32_t> pairs(static_cast<std::size_t>(wide));
    std::vector<std::int32_t> fours(static_cast<std::size_t>(wide));
    std::vector<std::int32_t> distance(static_cast<std::size_t>(t.cols));
    std::vector<std::int32_t> weight(static_cast<std::size_t>(t.cols));
    std::vector<std::uint32_t> weights_sum(static_cast<std::size_t>(t.rows * t.cols), 0);
    std::vector<std::uint32_t> estimate(static_cast<std::size_t>(Channels * t.rows * t.cols), 0);
    const std::int32_t last = t.last_weight;

    for (int dy = -t.search_half; dy <= t.search_half; ++dy) {
        for (int dx = -t.search_half; dx <= t.search_half; ++dx) {
            for (int y = 0; y < tall; ++y) {
                std::int32_t* __restrict sq = squares.data() + y * wide;
                const std::size_t here = static_cast<std::size_t>(t.top - th + y) * t.step +
                                         static_cast<std::size_t>(t.left - th);
                const std::size_t there = static_cast<std::size_t>(t.top - th + y + dy) * t.step +
                                          static_cast<std::size_t>(t.left - th + dx);
                const std::uint8_t* __restrict a0 = t.planes[0] + here;
                const std::uint8_t* __restrict b0 = t.planes[0] + there;
                const std::uint8_t* __restrict a1 = t.planes[Channels > 1 ? 1 : 0] + here;
                const std::uint8_t* __restrict b1 = t.planes[Channels > 1 ? 1 : 0] + there;
                for (int x = 0; x < wide; ++x) {
                    const std::int32_t d0 = a0[x] - b0[x];
                    std::int32_t sum = d0 * d0;
                    if constexpr (Channels > 1) {
                        const std::int32_t d1 = a1[x] - b1[x];
                        sum += d1 * d1;
                    }
                    sq[x] = sum;
                }
            }
            std::int32_t* __restrict col = columns.data();
            std::fill(columns.begin(), columns.end(), 0);
            for (int y = 0; y < span; ++y) {
                const std::int32_t* __restrict sq = squares.data() + y * wide;
                for (int x = 0; x < wide; ++x)
                    col[x] += sq[x];
            }
            for (int y = 0; y < t.rows; ++y) {
                if (y > 0) {
                    const std::int32_t* __restrict in = squares.data() + (y + span - 1) * wide;
                    const std::int32_t* __restrict gone = squares.data() + (y - 1) * wide;
                    for (int x = 0; x < wide; ++x)
                        col[x] += in[x] - gone[x];
                }
                std::int32_t* __restrict dist = distance.data();
                if (span == 7) {
                    // 7 = 4 + 2 + 1: three passes of adds instead of six.
                    std::int32_t* __restrict two = pairs.data();
                    std::int32_t* __restrict four = fours.data();
                    for (int x = 0; x < t.cols + 5; ++x)
                        two[x] = col[x] + col[x + 1];
                    for (int x = 0; x < t.cols + 3; ++x)
                        four[x] = two[x] + two[x + 2];
                    for (int x = 0; x < t.cols; ++x)
                        dist[x] = four[x] + two[x + 4] + col[x + 6];
                } else {
                    std::copy_n(col, t.cols, dist);
                    for (int k = 1; k < span; ++k) {
                        const std::int32_t* __restrict shifted = col + k;
                        for (int x = 0; x < t.cols; ++x)
                            dist[x] += shifted[x];
                    }
                }
                std::int32_t* __restrict w = weight.data();
                t.weigh(dist, w, t.cols, t.weights, t.shift, last);
                std::uint32_t* __restrict ws = weights_sum.data() + y * t.cols;
                const std::size_t there = static_cast<std::size_t>(t.top + y + dy) * t.step +
                                          static_cast<std::size_t>(t.left + dx);
                const std::uint8_t* __restrict p0 = t.planes[0] + there;
                const std::uint8_t* __restrict p1 = t.planes[Channels > 1 ? 1 : 0] + there;
                std::uint32_t* __restrict e0 = estimate.data() + y * t.cols;
                std::uint32_t* __restrict e1 = e0 + t.rows * t.cols;
                for (int x = 0; x < t.cols; ++x) {
                    const auto wx = static_cast<std::uint32_t>(w[x]);
                    ws[x] += wx;
                    e0[x] += wx * p0[x];
                    if constexpr (Channels > 1)
                        e1[x] += wx * p1[x];
                }
            }
        }
    }

    for (int c = 0; c < Channels; ++c) {
        for (int y = 0; y < t.rows; ++y) {
            const std::uint32_t* e = estimate.data() + (c * t.rows + y) * t.cols;
            const std::uint32_t* ws = weights_sum.data() + y * t.cols;
            std::uint8_t* o = t.out[c] + static_cast<std::size_t>(y) * t.out_step;
            for (int x = 0; x < t.cols; ++x) {
                const std::uint32_t v = (e[x] + ws[x] / 2) / ws[x];
                o[x] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
            }
        }
    }
}

int nearest_power_of_two(int value) {
    int p = 0;
    while ((1 << p) < value)
        ++p;
    return p;
}

}  // namespace

NlmPlanes::NlmPlanes(const std::vector<cv::Mat>& planes, float h, int template_size,
                     int search_size) {
    CV_Assert(!planes.empty() && planes.size() <= 2);
    rows_ = planes[0].rows;
    cols_ = planes[0].cols;
    template_half_ = template_size / 2;
    search_half_ = search_size / 2;
    border_ = template_half_ + search_half_;
    for (const cv::Mat& plane : planes) {
        CV_Assert(plane.type() == CV_8UC1 && plane.size() == planes[0].size());
        cv::Mat padded;
        cv::copyMakeBorder(plane, padded, border_, border_, border_, border_,
                           cv::BORDER_REFLECT_101);
        padded_.push_back(padded);
    }

    // The weights as OpenCV reckons them: fixed point, scaled so that a whole search window of
    // white pixels still sums in an int; by the patch's distance sum divided not by the
    // template's area but by the next power of two, and the division made up for in the
    // exponent; weights below a thousandth dropped.
    const int span = 2 * template_half_ + 1;
    const int search = 2 * search_half_ + 1;
    const int channels = static_cast<int>(planes.size());
    const int fixed_point = std::numeric_limits<int>::max() / (search * search * 255);
    shift_ = nearest_power_of_two(span * span);
    const double to_distance = static_cast<double>(1 << shift_) / (span * span);
    const int max_distance = 255 * 255 * channels;
    const int count = static_cast<int>(max_distance / to_distance + 1);
    const float spread = h * h * static_cast<float>(channels);
    for (int i = 0; i < count; ++i) {
        const double distance = i * to_distance;
        const double w = std::exp(-distance / spread);
        int weight = cvRound(fixed_point * w);
        if (weight < 0.001 * fixed_point)
            weight = 0;
        weights_.push_back(weight);
        // They only fall from here: the first zero ends the table.
        if (weight == 0)
            break;
    }
    if (weights_.back() != 0)
        weights_.push_back(0);
}

void NlmPlanes::denoise_rows(int first, int end, std::vector<cv::Mat>& out) const {
    std::vector<const std::uint8_t*> planes;
    for (const cv::Mat& p : padded_)
        planes.push_back(p.ptr<std::uint8_t>(0));
    std::vector<std::uint8_t*> targets(padded_.size());
    static const WeighFn weigh_fn = best_weigh();
    for (int top = first; top < end; top += kTileRows) {
        const int rows = std::min(kTileRows, end - top);
        for (int left = 0; left < cols_; left += kTileCols) {
            for (std::size_t c = 0; c < padded_.size(); ++c)
                targets[c] = out[c].ptr<std::uint8_t>(top) + left;
            const Tile tile{static_cast<int>(padded_.size()),
                            std::min(kTileCols, cols_ - left),
                            rows,
                            template_half_,
                            search_half_,
                            shift_,
                            static_cast<int>(weights_.size()) - 1,
                            weights_.data(),
                            planes.data(),
                            padded_[0].step[0],
                            top + border_,
                            left + border_,
                            targets.data(),
                            out[0].step[0],
                            weigh_fn};
            if (tile.channels == 1)
                denoise_tile<1>(tile);
            else
                denoise_tile<2>(tile);
        }
    }
}

}  // namespace corvanta::enhance
