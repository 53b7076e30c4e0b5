// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <opencv2/core.hpp>

// The single steps of the picture enhancement chain, on 8-bit matrices in the program's channel
// order: 1 channel grey, 2 grey + alpha, 3 B, G, R, 4 B, G, R, A. Each returns a new matrix of
// the same size and leaves its input alone. Alpha, where there is one, is the last channel.
namespace corvanta::enhance {

// Luma of a B, G, R pixel with the 299/587/114 weights, rounded half up (grey is itself).
int luma(int b, int g, int r);
// The mean of the picture's luma rendering, rounded half up to an integer.
int mean_luma(const cv::Mat& pixels);

// out = d + f·(v − d) on the colour channels, rounded to nearest and clamped, alpha untouched:
// d = 0 (brightness), d = mean_luma (contrast), d = the pixel's own luma (colour).
cv::Mat brightness_blend(const cv::Mat& pixels, double factor);
cv::Mat contrast_blend(const cv::Mat& pixels, double factor);
cv::Mat colour_blend(const cv::Mat& pixels, double factor);
// d = (8 neighbours + 5 × the pixel) / 13 inside, the outermost rows and columns as they are.
cv::Mat sharpness_blend(const cv::Mat& pixels, double factor);

// b = Gaussian blur (σ = radius); where |v − b| > threshold, v + (v − b)·percent/100 (integer
// division, clamped), elsewhere v. Every channel, alpha included.
cv::Mat unsharp_mask(const cv::Mat& pixels, double radius, int percent, int threshold);

// These want three-channel colour: the alpha of a four-channel matrix is dropped first.
cv::Mat bilateral(const cv::Mat& pixels, int diameter, double sigma_colour, double sigma_space);
// CLAHE on the L plane of 8-bit Lab; a and b untouched.
cv::Mat clahe_lightness(const cv::Mat& pixels, double clip_limit, int tiles);
// One step round the hue circle, which spans 0..255 here: h' = (h + 1) mod 256.
cv::Mat hue_step(const cv::Mat& pixels);
int stepped_hue(int hue);
// Non-local means on the lightness (h) and the colour planes (h_colour) of Lab, as OpenCV's
// fastNlMeansDenoisingColored does and with the same result, but band of rows by band of rows:
// `band_done` is called after each band with the share done so far, and may throw to stop.
using BandDone = std::function<void(double fraction_done)>;
cv::Mat denoise(const cv::Mat& pixels, float h, float h_colour, int template_size, int search_size,
                const BandDone& band_done = {});
// The rows of one band of the denoise for a picture of `rows` rows.
int denoise_band_rows(int rows);

// B, G, R without alpha, as the OpenCV filters want it (shares the data when already so).
cv::Mat drop_alpha(const cv::Mat& pixels);

}  // namespace corvanta::enhance
