#include "engine/image/enhance_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace corvanta::enhance {

namespace {

// Runs `row(y)` for every row on OpenCV's thread pool, a band of rows per task.
template <typename RowFn>
void for_each_row(int rows, RowFn&& row) {
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& band) {
        for (int y = band.start; y < band.end; ++y)
            row(y);
    });
}

int colour_channels(int channels) {
    return channels == 2 || channels == 4 ? channels - 1 : channels;
}

inline uchar round_clamp(float value) {
    return static_cast<uchar>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// A table for cv::LUT that maps the colour channels by `map` and passes alpha through.
cv::Mat colour_table(int channels, const std::function<uchar(int)>& map) {
    cv::Mat table(1, 256, CV_8UC(channels));
    const int colours = colour_channels(channels);
    for (int v = 0; v < 256; ++v) {
        uchar* entry = table.ptr<uchar>(0) + v * channels;
        for (int c = 0; c < channels; ++c) {
            entry[c] = c < colours ? map(v) : static_cast<uchar>(v);
        }
    }
    return table;
}

cv::Mat blend_by_table(const cv::Mat& pixels, double factor, int degenerate) {
    const float f = static_cast<float>(factor);
    const float d = static_cast<float>(degenerate);
    cv::Mat out;
    cv::LUT(pixels,
            colour_table(pixels.channels(),
                         [&](int v) { return round_clamp(d + f * (static_cast<float>(v) - d)); }),
            out);
    return out;
}

}  // namespace

int luma(int b, int g, int r) {
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

int mean_luma(const cv::Mat& pixels) {
    const int channels = pixels.channels();
    std::vector<std::uint64_t> row_sums(static_cast<size_t>(pixels.rows), 0);
    for_each_row(pixels.rows, [&](int y) {
        const uchar* p = pixels.ptr<uchar>(y);
        std::uint64_t sum = 0;
        if (channels <= 2) {
            for (int x = 0; x < pixels.cols; ++x)
                sum += p[x * channels];
        } else {
            for (int x = 0; x < pixels.cols; ++x, p += channels) {
                sum += static_cast<std::uint64_t>(luma(p[0], p[1], p[2]));
            }
        }
        row_sums[static_cast<size_t>(y)] = sum;
    });
    const std::uint64_t total = std::accumulate(row_sums.begin(), row_sums.end(), std::uint64_t{0});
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
    for_each_row(pixels.rows, [&](int y) {
        const uchar* p = pixels.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < pixels.cols; ++x, p += channels, o += channels) {
            const float d = static_cast<float>(luma(p[0], p[1], p[2]));
            for (int c = 0; c < 3; ++c)
                o[c] = round_clamp(d + f * (static_cast<float>(p[c]) - d));
            if (channels == 4)
                o[3] = p[3];
        }
    });
    return out;
}

cv::Mat sharpness_blend(const cv::Mat& pixels, double factor) {
    const int channels = pixels.channels();
    const int colours = colour_channels(channels);
    const int width = pixels.cols;
    const float f = static_cast<float>(factor);
    cv::Mat out = pixels.clone();  // the outermost rows and columns stay as they are
    if (pixels.rows < 3 || width < 3)
        return out;
    for_each_row(pixels.rows - 2, [&](int band_row) {
        const int y = band_row + 1;
        const uchar* above = pixels.ptr<uchar>(y - 1);
        const uchar* here = pixels.ptr<uchar>(y);
        const uchar* below = pixels.ptr<uchar>(y + 1);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 1; x < width - 1; ++x) {
            const int l = (x - 1) * channels;
            const int m = x * channels;
            const int r = (x + 1) * channels;
            for (int c = 0; c < colours; ++c) {
                const int sum = above[l + c] + above[m + c] + above[r + c] + here[l + c] +
                                5 * here[m + c] + here[r + c] + below[l + c] + below[m + c] +
                                below[r + c];
                const float s = static_cast<float>((sum + 6) / 13);  // rounded half up
                o[m + c] = round_clamp(s + f * (static_cast<float>(here[m + c]) - s));
            }
        }
    });
    return out;
}

cv::Mat unsharp_mask(const cv::Mat& pixels, double radius, int percent, int threshold) {
    cv::Mat blurred;
    cv::GaussianBlur(pixels, blurred, cv::Size(0, 0), radius, radius, cv::BORDER_REPLICATE);
    cv::Mat out(pixels.size(), pixels.type());
    const int values = pixels.cols * pixels.channels();
    for_each_row(pixels.rows, [&](int y) {
        const uchar* v = pixels.ptr<uchar>(y);
        const uchar* b = blurred.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int i = 0; i < values; ++i) {
            const int d = v[i] - b[i];
            const int sharpened = std::clamp(v[i] + d * percent / 100, 0, 255);
            o[i] = static_cast<uchar>(std::abs(d) > threshold ? sharpened : v[i]);
        }
    });
    return out;
}

cv::Mat drop_alpha(const cv::Mat& pixels) {
    if (pixels.channels() == 3)
        return pixels;
    cv::Mat bgr;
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
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    cv::createCLAHE(clip_limit, cv::Size(tiles, tiles))->apply(planes[0], planes[0]);
    cv::merge(planes, lab);
    cv::Mat out;
    cv::cvtColor(lab, out, cv::COLOR_Lab2BGR);
    return out;
}

int stepped_hue(int hue) {
    return std::clamp((hue + 1) % 180, 0, 255);
}

cv::Mat hue_step(const cv::Mat& pixels) {
    cv::Mat hsv;
    // The _FULL conversions spread the hue circle over 0..255, as the steps expect.
    cv::cvtColor(drop_alpha(pixels), hsv, cv::COLOR_BGR2HSV_FULL);
    cv::Mat table(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v) {
        table.at<cv::Vec3b>(0, v) = {static_cast<uchar>(stepped_hue(v)), static_cast<uchar>(v),
                                     static_cast<uchar>(v)};
    }
    cv::LUT(hsv, table, hsv);
    cv::Mat out;
    cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR_FULL);
    return out;
}

cv::Mat denoise(const cv::Mat& pixels, float h, float h_colour, int template_size,
                int search_size) {
    cv::Mat out;
    cv::fastNlMeansDenoisingColored(drop_alpha(pixels), out, h, h_colour, template_size,
                                    search_size);
    return out;
}

}  // namespace corvanta::enhance
