// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/enhance_steps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/image/enhance_bands.h"
#include "engine/image/enhance_rows.h"
#include "engine/image/nlm_planes.h"

namespace corvanta::enhance {

namespace {

// Rows per band handed to one task: enough that a band's working set (a few hundred KB for a
// photograph) stays in the cache between the passes fused over it, and that the blur halo
// recomputed at each band's edges costs little.
constexpr int kBandRows = 64;

// Runs `band(first_row, end_row)` over all rows on the worker pool.
template <typename BandFn>
void for_each_band(int rows, BandFn&& band) {
    const int bands = std::max(1, rows / kBandRows);
    run_bands(bands, [&](int i) {
        band(static_cast<int>(std::int64_t{rows} * i / bands),
             static_cast<int>(std::int64_t{rows} * (i + 1) / bands));
    });
}

int colour_channels(int channels) {
    return channels == 2 || channels == 4 ? channels - 1 : channels;
}

// d + f·(v − d) for every channel value through cv::LUT (threaded by OpenCV): one table for all
// values when there is no alpha, otherwise one per channel with alpha passed through.
cv::Mat blend_by_table(const cv::Mat& pixels, double factor, int degenerate) {
    const float f = static_cast<float>(factor);
    const float d = static_cast<float>(degenerate);
    uchar mapped[256];
    for (int v = 0; v < 256; ++v)
        mapped[v] = rows::blend_value(static_cast<float>(v), d, f);

    const int channels = pixels.channels();
    cv::Mat out(pixels.size(), pixels.type());
    if (colour_channels(channels) == channels) {
        cv::Mat values = out.reshape(1);
        cv::LUT(pixels.reshape(1), cv::Mat(1, 256, CV_8U, mapped), values);
        return out;
    }
    cv::Mat table(1, 256, CV_8UC(channels));
    for (int v = 0; v < 256; ++v) {
        uchar* entry = table.ptr<uchar>(0) + v * channels;
        std::fill_n(entry, channels - 1, mapped[v]);
        entry[channels - 1] = static_cast<uchar>(v);
    }
    cv::LUT(pixels, table, out);
    return out;
}

}  // namespace

int luma(int b, int g, int r) {
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

int mean_luma(const cv::Mat& pixels) {
    const int channels = pixels.channels();
    std::atomic<std::uint64_t> total{0};
    for_each_band(pixels.rows, [&](int first, int end) {
        std::uint64_t sum = 0;
        if (channels <= 2) {
            sum = static_cast<std::uint64_t>(cv::sum(pixels.rowRange(first, end))[0]);
        } else {
            for (int y = first; y < end; ++y)
                sum += rows::luma_sum(pixels.ptr<uchar>(y), channels, pixels.cols);
        }
        total += sum;
    });
    const std::uint64_t count = pixels.total();
    // Half up: (2·total + count) / (2·count) is floor(mean + 0.5) in integers.
    return static_cast<int>((2 * total + count) / (2 * count));
}

cv::Mat brightness_blend(const cv::Mat& pixels, double factor) {
    return blend_by_table(pixels, factor, 0);
}

cv::Mat contrast_blend(const cv::Mat& pixels, double factor) {
    return blend_by_table(pixels, factor, mean_luma(pixels));
}

cv::Mat colour_blend(const cv::Mat& pixels, double factor) {
    const int channels = pixels.channels();
    // A grey picture is its own grey rendering: nothing to push away from.
    if (channels <= 2)
        return pixels.clone();
    const float f = static_cast<float>(factor);
    cv::Mat out(pixels.size(), pixels.type());
    for_each_band(pixels.rows, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            rows::colour_blend(pixels.ptr<uchar>(y), out.ptr<uchar>(y), channels, pixels.cols, f);
    });
    return out;
}

cv::Mat sharpness_blend(const cv::Mat& pixels, double factor) {
    const int height = pixels.rows;
    const int width = pixels.cols;
    if (height < 3 || width < 3)
        return pixels.clone();  // all border
    const int channels = pixels.channels();
    const float f = static_cast<float>(factor);
    cv::Mat out(pixels.size(), pixels.type());
    // The outermost rows and columns stay as they are.
    pixels.row(0).copyTo(out.row(0));
    pixels.row(height - 1).copyTo(out.row(height - 1));
    const int last = (width - 1) * channels;
    for_each_band(height - 2, [&](int first, int end) {
        for (int y = first + 1; y < end + 1; ++y) {
            const uchar* here = pixels.ptr<uchar>(y);
            uchar* o = out.ptr<uchar>(y);
            std::copy_n(here, channels, o);
            std::copy_n(here + last, channels, o + last);
            rows::sharpness_blend(pixels.ptr<uchar>(y - 1), here, pixels.ptr<uchar>(y + 1), o,
                                  channels, width, f);
        }
    });
    return out;
}

cv::Mat unsharp_mask(const cv::Mat& pixels, double radius, int percent, int threshold) {
    cv::Mat out(pixels.size(), pixels.type());
    const int values = pixels.cols * pixels.channels();
    // Each band blurs its own rows plus a halo wider than the kernel's half (OpenCV sizes an
    // 8-bit Gaussian at about 3σ each side), as an isolated picture: the halo rows are real
    // neighbours and the picture's own edges are replicated, so every kept row comes out as in
    // a blur of the whole picture, while the blurred band is still in the cache for the mask.
    const int halo = cvCeil(radius * 4) + 1;
    for_each_band(pixels.rows, [&](int first, int end) {
        const int top = std::max(0, first - halo);
        const int bottom = std::min(pixels.rows, end + halo);
        cv::Mat blurred;
        cv::GaussianBlur(pixels.rowRange(top, bottom), blurred, cv::Size(0, 0), radius, radius,
                         cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
        for (int y = first; y < end; ++y) {
            rows::unsharp(pixels.ptr<uchar>(y), blurred.ptr<uchar>(y - top), out.ptr<uchar>(y),
                          values, percent, threshold);
        }
    });
    return out;
}

cv::Mat drop_alpha(const cv::Mat& pixels) {
    if (pixels.channels() == 3)
        return pixels;
    cv::Mat bgr(pixels.size(), CV_8UC3);
    cv::cvtColor(pixels, bgr, pixels.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    return bgr;
}

cv::Mat bilateral(const cv::Mat& pixels, int diameter, double sigma_colour, double sigma_space) {
    cv::Mat out;
    cv::bilateralFilter(drop_alpha(pixels), out, diameter, sigma_colour, sigma_space);
    return out;
}

cv::Mat clahe_lightness(const cv::Mat& pixels, double clip_limit, int tiles) {
    cv::Mat lab;
    cv::cvtColor(drop_alpha(pixels), lab, cv::COLOR_BGR2Lab);
    // Only the lightness changes, so only that plane goes out and back.
    cv::Mat lightness;
    cv::extractChannel(lab, lightness, 0);
    cv::createCLAHE(clip_limit, cv::Size(tiles, tiles))->apply(lightness, lightness);
    cv::insertChannel(lightness, lab, 0);
    cv::Mat out;
    cv::cvtColor(lab, out, cv::COLOR_Lab2BGR);
    return out;
}

int stepped_hue(int hue) {
    // The hue plane spans the whole circle over 0..255, so the turn wraps at 256: wrapping at
    // 180 (the half-range scale of OpenCV's plain HSV) would throw reds and magentas, whose
    // hues lie above 180 here, over to green and yellow.
    return (hue + 1) & 255;
}

cv::Mat hue_step(const cv::Mat& pixels) {
    // The HSV conversion reads B, G, R and ignores a fourth channel, so alpha needs no pass.
    const cv::Mat colour = pixels.channels() >= 3 ? pixels : drop_alpha(pixels);
    cv::Mat out(pixels.size(), CV_8UC3);
    // Both conversions work pixel by pixel, so a band goes there and back while in the cache.
    for_each_band(pixels.rows, [&](int first, int end) {
        cv::Mat hsv;
        // The _FULL conversions spread the hue circle over 0..255, as the steps expect.
        cv::cvtColor(colour.rowRange(first, end), hsv, cv::COLOR_BGR2HSV_FULL);
        for (int y = 0; y < hsv.rows; ++y)
            rows::step_hue(hsv.ptr<uchar>(y), hsv.cols);
        cv::Mat band = out.rowRange(first, end);
        cv::cvtColor(hsv, band, cv::COLOR_HSV2BGR_FULL);
    });
    return out;
}

int denoise_band_rows(int rows) {
    // About 48 bands: on a 12-megapixel photo each takes well under a second on two cores, so a
    // stop is never kept waiting long, while the cost of starting a band stays small.
    return std::max(32, (rows + 47) / 48);
}

cv::Mat denoise(const cv::Mat& pixels, float h, float h_colour, int template_size, int search_size,
                const BandDone& band_done) {
    // The same steps as fastNlMeansDenoisingColored: to Lab, lightness and colour denoised
    // apart, back, with the same result byte for byte. Each band of rows is denoised against
    // the whole planes, so it reads the real neighbours above and below it, and the bands
    // together give exactly the whole-picture result; they write rows of their own.
    const cv::Mat colour = drop_alpha(pixels);
    cv::Mat lab;
    cv::cvtColor(colour, lab, cv::COLOR_LBGR2Lab);
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    const NlmPlanes lightness({planes[0]}, h, template_size, search_size);
    const NlmPlanes chroma({planes[1], planes[2]}, h_colour, template_size, search_size);

    std::vector<cv::Mat> out_l{cv::Mat(colour.size(), CV_8UC1)};
    std::vector<cv::Mat> out_ab{cv::Mat(colour.size(), CV_8UC1), cv::Mat(colour.size(), CV_8UC1)};
    const int rows = colour.rows;
    const int step = denoise_band_rows(rows);
    run_bands((rows + step - 1) / step,
              [&](int band) {
                  const int first = band * step;
                  const int end = std::min(rows, first + step);
                  lightness.denoise_rows(first, end, out_l);
                  chroma.denoise_rows(first, end, out_ab);
              },
              band_done);

    const cv::Mat denoised[] = {out_l[0], out_ab[0], out_ab[1]};
    cv::Mat lab_out;
    cv::merge(denoised, 3, lab_out);
    cv::Mat out;
    cv::cvtColor(lab_out, out, cv::COLOR_Lab2LBGR);
    return out;
}

}  // namespace corvanta::enhance
