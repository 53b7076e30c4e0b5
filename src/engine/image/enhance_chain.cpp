// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/enhance_chain.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/core/error_causes.h"
#include "engine/core/failure.h"
#include "engine/image/enhance_steps.h"
#include "engine/platform/reused_memory.h"

namespace corvanta {

namespace {

using namespace enhance;

// The picture's B, G, R (+ A) pixels, converted only when they are not colour already: the
// steps never change their input, so a copy would only cost time.
cv::Mat colour_pixels(const Picture& image) {
    const int channels = image.pixels.channels();
    return (channels == 3 || channels == 4) && image.mode != ColorMode::HSV
               ? image.pixels
               : to_color(image).pixels;
}

// Stage 1 blends work on every layout of channels; only a palette (already expanded by the
// decoder) and HSV need naming again as colour.
Picture stage_one(const Picture& image) {
    Picture p = image;
    if (p.mode == ColorMode::HSV)
        p = to_color(p);
    if (p.mode == ColorMode::P)
        p.mode = p.pixels.channels() == 4 ? ColorMode::RGBA : ColorMode::RGB;
    cv::Mat m = brightness_blend(p.pixels, 1.05);
    m = contrast_blend(m, 1.05);
    m = colour_blend(m, 1.05);
    m = unsharp_mask(m, 0.8, 50, 1);
    return {m, p.mode};
}

Picture stage_two(const Picture& image) {
    // Grey pictures are spread to colour (keeping alpha for the sharpness blend); the bilateral
    // filter then leaves three-channel colour.
    cv::Mat m = sharpness_blend(colour_pixels(image), 1.1);
    m = bilateral(m, 5, 20, 20);
    return {m, ColorMode::RGB};
}

Picture stage_three(const Picture& image) {
    cv::Mat m = sharpness_blend(drop_alpha(colour_pixels(image)), 1.2);
    m = clahe_lightness(m, 2.0, 8);
    m = bilateral(m, 3, 15, 15);
    return {m, ColorMode::RGB};
}

Picture stage_four(const Picture& image, const BandDone& band_done) {
    cv::Mat m = unsharp_mask(drop_alpha(colour_pixels(image)), 1.2, 90, 2);
    m = hue_step(m);
    m = denoise(m, 2.0f, 2.0f, 7, 21, band_done);
    return {m, ColorMode::RGB};
}

Picture run_stage(const Picture& image, int stage, const BandDone& band_done) {
    if (image.empty())
        throw Failure(QStringLiteral("图片为空，无法增强"));
    try {
        switch (stage) {
            case 1:
                return stage_one(image);
            case 2:
                return stage_two(image);
            case 3:
                return stage_three(image);
            case 4:
                return stage_four(image, band_done);
            default:
                return image.clone();
        }
    } catch (const cv::Exception& e) {
        throw Failure(QStringLiteral("图片增强失败: %1").arg(opencv_error_cause(e)));
    }
}

// How much of a level's time each stage takes, roughly, so that the progress bar moves evenly:
// the denoise of stage 4 dwarfs the rest.
constexpr double kStageWeight[] = {1.0, 1.0, 1.0, 20.0};

}  // namespace

Picture enhance_stage(const Picture& image, int stage) {
    return run_stage(image, stage, {});
}

namespace {

Picture enhance_levels(const Picture& image, int level, const CancelToken* cancel,
                       const EnhanceProgress& progress) {
    const int last = std::min(level, 4);
    double total = 0.0;
    for (int stage = 1; stage <= last; ++stage)
        total += kStageWeight[stage - 1];
    double done = 0.0;
    // Every stage makes new pixels, so the first one reads the input where it lies.
    Picture result = image;
    // Each step hands the next a fresh full-size matrix; reusing freed ones spares the system
    // from supplying (and clearing) new pages every time. They go back when the run ends.
    const ReusedMemory memory;
    for (int stage = 1; stage <= last; ++stage) {
        if (cancel)
            cancel->throw_if_cancelled();
        const double weight = kStageWeight[stage - 1];
        result = run_stage(result, stage, [&](double fraction) {
            if (cancel)
                cancel->throw_if_cancelled();
            if (progress)
                progress((done + weight * fraction) / total);
        });
        done += weight;
        if (progress)
            progress(done / total);
    }
    return result;
}

// Gives every fully transparent pixel the colour of the nearest visible one. A file may keep
// anything under alpha 0 (often the loud colours of an earlier edit); the sharpening, the
// smoothing and the denoise reach across edges, and the contrast and the local contrast count
// every pixel, so what is hidden would bleed into what shows. The nearest visible colour
// continues each edge as it is, so the filters find no edge where the picture ends.
void fill_hidden_colours(cv::Mat& colour, const cv::Mat& alpha) {
    const cv::Mat hidden = alpha == 0;
    const int count = cv::countNonZero(hidden);
    if (count == 0)
        return;
    if (count == static_cast<int>(hidden.total())) {
        colour.setTo(cv::Scalar::all(0));
        return;
    }
    // Each visible pixel gets a label of its own, and every hidden pixel the label of the
    // visible pixel nearest to it.
    cv::Mat distance, labels;
    cv::distanceTransform(hidden, distance, labels, cv::DIST_L2, cv::DIST_MASK_5,
                          cv::DIST_LABEL_PIXEL);
    double most = 0;
    cv::minMaxLoc(labels, nullptr, &most);
    const auto channels = static_cast<size_t>(colour.channels());
    std::vector<uchar> by_label((static_cast<size_t>(most) + 1) * channels);
    for (int y = 0; y < colour.rows; ++y) {
        const uchar* shown = hidden.ptr<uchar>(y);
        const int* label = labels.ptr<int>(y);
        const uchar* p = colour.ptr<uchar>(y);
        for (int x = 0; x < colour.cols; ++x, p += channels) {
            if (!shown[x])
                std::memcpy(&by_label[static_cast<size_t>(label[x]) * channels], p, channels);
        }
    }
    for (int y = 0; y < colour.rows; ++y) {
        const uchar* shown = hidden.ptr<uchar>(y);
        const int* label = labels.ptr<int>(y);
        uchar* p = colour.ptr<uchar>(y);
        for (int x = 0; x < colour.cols; ++x, p += channels) {
            if (shown[x])
                std::memcpy(p, &by_label[static_cast<size_t>(label[x]) * channels], channels);
        }
    }
}

// The chain runs on the colours alone and the source's alpha goes back on afterwards: a
// transparent picture stays transparent at every level, its edges exactly where they were.
Picture enhance_with_alpha(const Picture& image, int level, const CancelToken* cancel,
                           const EnhanceProgress& progress) {
    const cv::Mat& pixels = image.pixels;
    const int colour_channels = pixels.channels() - 1;
    cv::Mat alpha;
    cv::extractChannel(pixels, alpha, colour_channels);
    cv::Mat colour(pixels.size(), CV_8UC(colour_channels));
    if (colour_channels == 3)
        cv::cvtColor(pixels, colour, cv::COLOR_BGRA2BGR);
    else
        cv::extractChannel(pixels, colour, 0);
    fill_hidden_colours(colour, alpha);
    const ColorMode colour_mode = colour_channels == 1 ? ColorMode::L : ColorMode::RGB;
    const Picture enhanced = enhance_levels({colour, colour_mode}, level, cancel, progress);

    const cv::Mat& out = enhanced.pixels;
    cv::Mat joined(out.size(), CV_8UC(out.channels() + 1));
    const cv::Mat planes[] = {out, alpha};
    const int from_to[] = {0, 0, 1, 1, 2, 2, 3, 3};
    cv::mixChannels(planes, 2, &joined, 1, from_to, static_cast<size_t>(joined.channels()));
    return {joined, out.channels() == 1 ? ColorMode::LA : ColorMode::RGBA};
}

}  // namespace

Picture ai_image_enhance(const Picture& image, int level, const CancelToken* cancel,
                         const EnhanceProgress& progress) {
    if (level < 1)
        return image.clone();
    if (image.has_alpha() && image.mode != ColorMode::HSV && !image.empty())
        return enhance_with_alpha(image, level, cancel, progress);
    return enhance_levels(image, level, cancel, progress);
}

}  // namespace corvanta
