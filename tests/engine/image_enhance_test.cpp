// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/failure.h"
#include "engine/core/worker_pool.h"
#include "engine/image/enhance_bands.h"
#include "engine/image/enhance_chain.h"
#include "engine/image/enhance_steps.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using namespace corvanta::enhance;

namespace {

cv::Mat one_pixel(std::initializer_list<int> values) {
    const int channels = static_cast<int>(values.size());
    cv::Mat m(1, 1, CV_8UC(channels));
    int c = 0;
    for (int v : values)
        m.ptr<uchar>(0)[c++] = static_cast<uchar>(v);
    return m;
}

std::vector<int> pixel_at(const cv::Mat& m, int y, int x) {
    const uchar* p = m.ptr<uchar>(y) + x * m.channels();
    return std::vector<int>(p, p + m.channels());
}

// A deterministic colour picture with smooth shapes and some grain, so every step has work.
Picture textured(int width, int height, int channels = 3) {
    cv::Mat m(height, width, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    cv::circle(m, {width / 3, height / 2}, height / 4, cv::Scalar(30, 200, 240), -1);
    cv::rectangle(m, {width / 2, 2}, {width - 3, height / 3}, cv::Scalar(250, 40, 20), -1);
    if (channels == 1) {
        cv::cvtColor(m, m, cv::COLOR_BGR2GRAY);
        return {m, ColorMode::L};
    }
    if (channels == 4) {
        cv::cvtColor(m, m, cv::COLOR_BGR2BGRA);
        return {m, ColorMode::RGBA};
    }
    return {m, ColorMode::RGB};
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

}  // namespace

TEST(EnhanceBlends, BrightnessScalesFromBlackAndKeepsAlpha) {
    EXPECT_EQ(pixel_at(brightness_blend(one_pixel({100, 200, 250, 77}), 1.05), 0, 0),
              (std::vector<int>{105, 210, 255, 77}));
    EXPECT_EQ(pixel_at(brightness_blend(one_pixel({0, 0, 0}), 1.05), 0, 0),
              (std::vector<int>{0, 0, 0}));
}

TEST(EnhanceBlends, ContrastPivotsOnTheRoundedMeanLuma) {
    // Luma weights in B, G, R order: pure red, green and blue.
    EXPECT_EQ(mean_luma(one_pixel({0, 0, 255})), 76);
    EXPECT_EQ(mean_luma(one_pixel({0, 255, 0})), 150);
    EXPECT_EQ(mean_luma(one_pixel({255, 0, 0})), 29);
    // Rounded half up: 0.5 -> 1, 1/3 -> 0.
    EXPECT_EQ(mean_luma((cv::Mat_<uchar>(1, 2) << 0, 1)), 1);
    EXPECT_EQ(mean_luma((cv::Mat_<uchar>(1, 3) << 0, 0, 1)), 0);

    // Grey 0, 100, 200: the mean is 100, which stays; the others move 5 % away from it.
    const cv::Mat grey = (cv::Mat_<uchar>(1, 3) << 0, 100, 200);
    const cv::Mat out = contrast_blend(grey, 1.05);
    EXPECT_EQ(pixel_at(out, 0, 0)[0], 0);  // -5 clamps
    EXPECT_EQ(pixel_at(out, 0, 1)[0], 100);
    EXPECT_EQ(pixel_at(out, 0, 2)[0], 205);
}

TEST(EnhanceBlends, ColourPushesAwayFromEachPixelsLuma) {
    // luma(100, 110, 200) = 136: R 136 + 1.05·64 = 203.2, G 136 − 1.05·26 = 108.7,
    // B 136 − 1.05·36 = 98.2.
    EXPECT_EQ(pixel_at(colour_blend(one_pixel({100, 110, 200, 33}), 1.05), 0, 0),
              (std::vector<int>{98, 109, 203, 33}));
    // A grey picture is its own grey rendering.
    const cv::Mat grey = (cv::Mat_<uchar>(1, 2) << 10, 240);
    EXPECT_TRUE(same(colour_blend(grey, 1.05), grey));
}

TEST(EnhanceBlends, SharpnessUsesTheCentreFiveKernelAndKeepsTheBorder) {
    // 3 × 4 grey, all 10 but two inner pixels.
    cv::Mat m(3, 4, CV_8UC1, cv::Scalar(10));
    m.at<uchar>(1, 1) = 90;
    m.at<uchar>(1, 2) = 10;
    const cv::Mat out = sharpness_blend(m, 1.1);
    // (8·10 + 5·90) / 13 = 40.8 -> s = 41; 41 + 1.1·49 = 94.9 -> 95.
    EXPECT_EQ(out.at<uchar>(1, 1), 95);
    // (7·10 + 90 + 5·10) / 13 = 16.2 -> s = 16; 16 + 1.1·(10 − 16) = 9.4 -> 9.
    EXPECT_EQ(out.at<uchar>(1, 2), 9);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(out.at<uchar>(0, x), 10);
        EXPECT_EQ(out.at<uchar>(2, x), 10);
    }

    // Alpha is left alone while the colours sharpen.
    cv::Mat rgba(3, 3, CV_8UC4, cv::Scalar(10, 10, 10, 50));
    rgba.at<cv::Vec4b>(1, 1) = {90, 90, 90, 250};
    EXPECT_EQ(pixel_at(sharpness_blend(rgba, 1.1), 1, 1), (std::vector<int>{95, 95, 95, 250}));
}

TEST(EnhanceBlends, UnsharpMaskLeavesDifferencesWithinTheThresholdAlone) {
    // A ramp of 1 per column blurs to itself, and a flat field has no difference at all.
    cv::Mat ramp(16, 24, CV_8UC3);
    for (int x = 0; x < 24; ++x)
        ramp.col(x).setTo(cv::Scalar::all(100 + x));
    EXPECT_TRUE(same(unsharp_mask(ramp, 0.8, 50, 1), ramp));

    // A hard edge 50 | 150: the dark side gets darker, the bright side brighter, by half the
    // difference to the blur.
    cv::Mat edge(8, 16, CV_8UC1, cv::Scalar(50));
    edge.colRange(8, 16).setTo(150);
    cv::Mat blurred;
    cv::GaussianBlur(edge, blurred, cv::Size(0, 0), 0.8, 0.8, cv::BORDER_REPLICATE);
    const cv::Mat out = unsharp_mask(edge, 0.8, 50, 1);
    const int dark_blur = blurred.at<uchar>(4, 7);
    EXPECT_EQ(out.at<uchar>(4, 7), 50 + (50 - dark_blur) * 50 / 100);
    EXPECT_LT(out.at<uchar>(4, 7), 50);
    EXPECT_GT(out.at<uchar>(4, 8), 150);
    EXPECT_EQ(out.at<uchar>(4, 0), 50);
    EXPECT_EQ(out.at<uchar>(4, 15), 150);
}

TEST(EnhanceSteps, HueTurnsOneStepRoundTheWholeCircle) {
    const std::pair<int, int> cases[] = {{0, 1},     {178, 179}, {179, 180},
                                         {200, 201}, {254, 255}, {255, 0}};
    for (const auto& [hue, expected] : cases)
        EXPECT_EQ(stepped_hue(hue), expected) << hue;

    // Through the picture: a pure red (hue 0) turns a little towards yellow.
    const cv::Mat red(4, 4, CV_8UC3, cv::Scalar(0, 0, 255));
    cv::Mat hsv;
    cv::cvtColor(hue_step(red), hsv, cv::COLOR_BGR2HSV_FULL);
    EXPECT_EQ(hsv.at<cv::Vec3b>(0, 0)[0], 1);
}

namespace {

// Hue on the full 0..255 circle, as the steps see it.
cv::Mat hue_plane(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV_FULL);
    cv::Mat hue;
    cv::extractChannel(hsv, hue, 0);
    return hue;
}

int circle_distance(int a, int b) {
    const int d = std::abs(a - b) % 256;
    return std::min(d, 256 - d);
}

}  // namespace

// Reds and magentas have hues above 180 on the full scale; the hue step of level 4 must turn
// them by one step, not throw them over to green and yellow.
TEST(EnhanceChain, LevelFourKeepsRedsAndMagentasInTheirColour) {
    struct Case {
        const char* name;
        cv::Scalar bgr;
    };
    const Case cases[] = {{"crimson 230,30,120", {120, 30, 230}},
                          {"magenta 200,20,220", {220, 20, 200}},
                          {"rose 255,0,60", {60, 0, 255}},
                          {"purple 120,20,200", {200, 20, 120}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat patch(24, 24, CV_8UC3, c.bgr);
        const int before = hue_plane(patch).at<uchar>(0, 0);
        ASSERT_GT(before, 180);
        const Picture result = ai_image_enhance({patch, ColorMode::RGB}, 4);
        const cv::Mat after = hue_plane(result.pixels);
        for (int y = 0; y < after.rows; ++y)
            for (int x = 0; x < after.cols; ++x)
                ASSERT_LE(circle_distance(after.at<uchar>(y, x), before), 16)
                    << "at " << x << "," << y << ": " << int(after.at<uchar>(y, x));
    }
}

TEST(EnhanceChain, LevelFourKeepsTheBaboonsNoseRed) {
    const cv::Mat baboon =
        cv::imread(corvanta::testing::opencv_doc_file(QStringLiteral("baboon.jpg")).toStdString(),
                   cv::IMREAD_COLOR);
    if (baboon.empty())
        GTEST_SKIP() << "opencv-doc's baboon.jpg is not installed";
    const cv::Mat nose = baboon(cv::Rect(150, 330, 190, 100)).clone();
    const Picture result = ai_image_enhance({nose, ColorMode::RGB}, 4);

    cv::Mat hsv;
    cv::cvtColor(nose, hsv, cv::COLOR_BGR2HSV_FULL);
    const cv::Mat after = hue_plane(result.pixels);
    int red = 0;
    int above_180 = 0;
    int green = 0;
    for (int y = 0; y < hsv.rows; ++y) {
        for (int x = 0; x < hsv.cols; ++x) {
            const cv::Vec3b p = hsv.at<cv::Vec3b>(y, x);
            if (p[1] < 120 || p[2] < 80 || circle_distance(p[0], 0) > 24)
                continue;  // only the strongly red skin
            ++red;
            above_180 += p[0] > 180 ? 1 : 0;
            // Yellow-green through cyan: where hues from 181 up used to land.
            const int h = after.at<uchar>(y, x);
            green += h >= 60 && h <= 160 ? 1 : 0;
        }
    }
    ASSERT_GT(red, 10000);
    ASSERT_GT(above_180, red / 10);  // the fixture holds plenty of the hues that went green
    // The sharpening and denoising of level 4 leave a stray pixel or two of any colour at the
    // nostrils' dark rims; a hue step that wraps at 180 turns every eighth pixel of the nose.
    EXPECT_LE(green, red / 1000) << "of " << red << " red pixels";
}

TEST(EnhanceChain, LevelKRunsExactlyStagesOneToK) {
    const Picture source = textured(40, 30);
    Picture expected = source.clone();
    Picture previous;
    for (int level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        if (level > 0)
            expected = enhance_stage(expected, level);
        const Picture result = ai_image_enhance(source, level);
        EXPECT_TRUE(same(result.pixels, expected.pixels));
        if (level > 0) {
            EXPECT_FALSE(same(result.pixels, previous.pixels)) << "stage did nothing";
        }
        previous = result;
    }
    EXPECT_TRUE(same(ai_image_enhance(source, 9).pixels, previous.pixels));
    EXPECT_TRUE(same(ai_image_enhance(source, -1).pixels, source.pixels));
    EXPECT_TRUE(same(ai_image_enhance(source, 0).pixels, source.pixels));
}

TEST(EnhanceChain, KeepsSizeAndNeverTouchesTheInput) {
    for (const cv::Size size :
         {cv::Size(17, 13), cv::Size(64, 48), cv::Size(3, 2), cv::Size(1, 1)}) {
        const Picture source = textured(std::max(size.width, 1), std::max(size.height, 1));
        const cv::Mat before = source.pixels.clone();
        for (int level = 0; level <= 4; ++level) {
            SCOPED_TRACE(::testing::Message() << size << " level " << level);
            EXPECT_EQ(ai_image_enhance(source, level).pixels.size(), size);
            EXPECT_TRUE(same(source.pixels, before));
        }
    }
}

TEST(EnhanceChain, BlackStaysBlackAtLevelOne) {
    const Picture black{cv::Mat(12, 16, CV_8UC3, cv::Scalar::all(0)), ColorMode::RGB};
    EXPECT_EQ(cv::countNonZero(ai_image_enhance(black, 1).pixels.reshape(1)), 0);
}

TEST(EnhanceChain, ResultModeByLevel) {
    struct Case {
        Picture input;
        ColorMode level_one_mode;
        int level_one_channels;
    };
    cv::Mat rgba = textured(24, 16, 4).pixels;
    rgba.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 200; });
    cv::Mat la(16, 24, CV_8UC2, cv::Scalar(120, 90));
    const Case cases[] = {
        {textured(24, 16), ColorMode::RGB, 3},
        {{rgba, ColorMode::RGBA}, ColorMode::RGBA, 4},
        {textured(24, 16, 1), ColorMode::L, 1},
        {{la, ColorMode::LA}, ColorMode::LA, 2},
        {{textured(24, 16).pixels, ColorMode::P}, ColorMode::RGB, 3},
        {{rgba, ColorMode::P}, ColorMode::RGBA, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mode_name(c.input.mode).toStdString() + " " +
                     std::to_string(c.input.pixels.channels()));
        const Picture one = ai_image_enhance(c.input, 1);
        EXPECT_EQ(one.mode, c.level_one_mode);
        EXPECT_EQ(one.pixels.channels(), c.level_one_channels);
        if (c.input.has_alpha()) {
            // Uniform alpha: the blends keep it and the unsharp mask finds no edge in it.
            cv::Mat alpha_in, alpha_out;
            cv::extractChannel(c.input.pixels, alpha_in, c.input.pixels.channels() - 1);
            cv::extractChannel(one.pixels, alpha_out, one.pixels.channels() - 1);
            EXPECT_TRUE(same(alpha_in, alpha_out));
        }
        // From stage 2 on, colour; with the source's alpha where it had one.
        for (int level = 2; level <= 4; ++level) {
            const Picture out = ai_image_enhance(c.input, level);
            EXPECT_EQ(out.mode, c.input.has_alpha() ? ColorMode::RGBA : ColorMode::RGB);
            EXPECT_EQ(out.pixels.type(), c.input.has_alpha() ? CV_8UC4 : CV_8UC3);
        }
    }
}

namespace {

// A transparent picture as a logo file holds it: a textured opaque disc, a soft (partly
// transparent) rim, and around it alpha 0 over `hidden`, a colour nobody is meant to see.
Picture transparent_fixture(int channels, cv::Scalar hidden) {
    const int width = 96;
    const int height = 72;
    const Picture colour = textured(width, height);
    cv::Mat alpha(height, width, CV_8UC1, cv::Scalar(0));
    cv::circle(alpha, {width / 2, height / 2}, 30, cv::Scalar(255), -1);
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), 2.0);
    cv::Mat shown = alpha > 0;
    cv::Mat pixels(height, width, CV_8UC3, hidden);
    colour.pixels.copyTo(pixels, shown);
    if (channels == 2) {
        cv::cvtColor(pixels, pixels, cv::COLOR_BGR2GRAY);
        pixels.setTo(cv::Scalar(hidden[0]), ~shown);
    }
    cv::Mat planes[] = {pixels, alpha};
    cv::Mat joined;
    cv::merge(planes, 2, joined);
    return {joined, channels == 2 ? ColorMode::LA : ColorMode::RGBA};
}

cv::Mat alpha_of(const cv::Mat& m) {
    cv::Mat a;
    cv::extractChannel(m, a, m.channels() - 1);
    return a;
}

}  // namespace

// A transparent picture keeps its transparency at every level: the enhanced colours with the
// source's own alpha. What it stores under alpha 0 never shows: not in the transparent part of
// the result, and not bled into the visible pixels next to it (two files that differ only there
// enhance to the same bytes).
TEST(EnhanceChain, TransparencyKeptAndHiddenColoursNeverShowAtEveryLevel) {
    struct Case {
        const char* name;
        int channels;
        ColorMode mode;  // of the input
    };
    const Case cases[] = {
        {"RGBA", 4, ColorMode::RGBA},
        {"LA", 2, ColorMode::LA},
        {"palette with transparency", 4, ColorMode::P},
    };
    const cv::Scalar loud_red(0, 0, 255);
    const cv::Scalar loud_green(0, 255, 0);
    for (const Case& c : cases) {
        Picture red = transparent_fixture(c.channels, loud_red);
        Picture green = transparent_fixture(c.channels, loud_green);
        red.mode = green.mode = c.mode;
        const cv::Mat hidden = alpha_of(red.pixels) == 0;
        for (int level = 0; level <= 4; ++level) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            const Picture out = ai_image_enhance(red, level);
            ASSERT_TRUE(out.has_alpha());
            EXPECT_TRUE(same(alpha_of(out.pixels), alpha_of(red.pixels)));
            if (level == 0)
                continue;  // a copy, hidden colours and all
            EXPECT_EQ(out.mode, c.channels == 2 && level == 1 ? ColorMode::LA : ColorMode::RGBA);
            EXPECT_TRUE(same(out.pixels, ai_image_enhance(green, level).pixels));
            // Nothing under alpha 0 comes out near the loud colour either, should a viewer
            // ignore the alpha.
            if (c.channels == 4) {
                cv::Mat bgr;
                cv::cvtColor(out.pixels, bgr, cv::COLOR_BGRA2BGR);
                cv::Mat near_red;
                cv::inRange(bgr, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), near_red);
                EXPECT_EQ(cv::countNonZero(near_red & hidden), 0);
            }
        }
    }
}

// Whatever colour a wholly transparent picture hides, it comes back wholly transparent.
TEST(EnhanceChain, WhollyTransparentPictureStaysTransparent) {
    const Picture clear{cv::Mat(20, 30, CV_8UC4, cv::Scalar(0, 0, 255, 0)), ColorMode::RGBA};
    for (int level = 1; level <= 4; ++level) {
        const Picture out = ai_image_enhance(clear, level);
        EXPECT_EQ(cv::countNonZero(alpha_of(out.pixels)), 0) << level;
    }
}

TEST(EnhanceChain, GreyAndPaletteEnhanceLikeTheirColourForm) {
    const Picture grey = textured(32, 24, 1);
    const Picture grey_as_colour = to_color(grey);
    const Picture colour = textured(32, 24);
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(same(to_color(ai_image_enhance(grey, level)).pixels,
                         ai_image_enhance(grey_as_colour, level).pixels));
        EXPECT_TRUE(same(ai_image_enhance({colour.pixels, ColorMode::P}, level).pixels,
                         ai_image_enhance(colour, level).pixels));
    }
}

// The denoise runs band by band so it can be stopped; the bands must add up to exactly the
// picture OpenCV's own call makes, at the top and bottom edges and where the last band is short.
// Our own reckoning of the filter must match OpenCV's byte for byte: on texture, on flat areas
// with faint noise (where many patches weigh in), on black-and-white extremes (the largest
// distances), and on pictures narrower than the search window.
TEST(EnhanceSteps, DenoiseInBandsEqualsTheWholePictureCall) {
    cv::Mat flat(150, 260, CV_8UC3, cv::Scalar(120, 128, 135));
    cv::RNG rng(11);
    cv::Mat grain(flat.size(), CV_8UC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 2);
    cv::add(flat, grain, flat);
    cv::rectangle(flat, {30, 20}, {90, 70}, cv::Scalar(0, 0, 0), -1);
    cv::rectangle(flat, {150, 60}, {250, 140}, cv::Scalar(255, 255, 255), -1);
    cv::Mat checks(33, 45, CV_8UC3);
    checks.forEach<cv::Vec3b>([](cv::Vec3b& p, const int* at) {
        p = (at[0] / 3 + at[1] / 2) % 2 ? cv::Vec3b(255, 0, 255) : cv::Vec3b(0, 255, 0);
    });
    for (const cv::Mat& pixels : {flat, checks, textured(5, 3).pixels, textured(2, 30).pixels}) {
        cv::Mat whole;
        cv::fastNlMeansDenoisingColored(pixels, whole, 2.0f, 2.0f, 7, 21);
        EXPECT_EQ(cv::norm(denoise(pixels, 2.0f, 2.0f, 7, 21), whole, cv::NORM_INF), 0.0)
            << pixels.size();
        // The bands run on several threads at once; the stronger filter of other callers too.
        cv::fastNlMeansDenoisingColored(pixels, whole, 10.0f, 7.0f, 5, 11);
        EXPECT_EQ(cv::norm(denoise(pixels, 10.0f, 7.0f, 5, 11), whole, cv::NORM_INF), 0.0)
            << pixels.size();
    }
    for (const cv::Size size : {cv::Size(40, 20), cv::Size(97, 71), cv::Size(64, 1601)}) {
        const cv::Mat pixels = textured(size.width, size.height).pixels;
        cv::Mat whole;
        cv::fastNlMeansDenoisingColored(pixels, whole, 2.0f, 2.0f, 7, 21);
        int bands = 0;
        const cv::Mat banded = denoise(pixels, 2.0f, 2.0f, 7, 21, [&](double) { ++bands; });
        EXPECT_EQ(cv::norm(banded, whole, cv::NORM_INF), 0.0) << size;
        EXPECT_EQ(bands, (size.height + denoise_band_rows(size.height) - 1) /
                             denoise_band_rows(size.height))
            << size;
    }
}

// A stop reaches level 4 between two bands of its denoise, not only after it; the progress
// climbs to the end of a run that is not stopped.
TEST(EnhanceChain, LevelFourStopsBetweenDenoiseBandsAndReportsItsProgress) {
    const Picture picture = textured(64, 400);
    std::vector<double> seen;
    ai_image_enhance(picture, 4, nullptr, [&](double f) { seen.push_back(f); });
    ASSERT_GT(seen.size(), 5u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    CancelToken stop;
    int after_stop = 0;
    EXPECT_THROW(ai_image_enhance(picture, 4, &stop,
                                  [&](double f) {
                                      if (stop.cancelled())
                                          ++after_stop;
                                      if (f > 0.5)
                                          stop.cancel();
                                  }),
                 Cancelled);
    EXPECT_LE(after_stop, 1);
}

// The bands go to the worker pool beside the calling thread; every band runs once, and the
// progress is told on the calling thread, once a band, up to the whole.
TEST(EnhanceBands, RunOnThePoolOnceEachAndTellTheCallerOnly) {
    constexpr int kBands = 64;
    std::vector<std::atomic<int>> runs(kBands);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<double> told;
    const std::thread::id caller = std::this_thread::get_id();
    bool told_elsewhere = false;
    run_bands(
        kBands,
        [&](int band) {
            ++runs[static_cast<size_t>(band)];
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        },
        [&](double fraction) {
            told_elsewhere |= std::this_thread::get_id() != caller;
            told.push_back(fraction);
        });
    for (const auto& r : runs)
        EXPECT_EQ(r.load(), 1);
    EXPECT_FALSE(told_elsewhere);
    ASSERT_EQ(told.size(), static_cast<size_t>(kBands));
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_DOUBLE_EQ(told.back(), 1.0);
    if (usable_cores() > 1) {
        EXPECT_GT(threads.size(), 1u);
    }
}

// A band that fails stops the run: no band starts after it, the call returns only once the
// bands under way have ended, and the failure reaches the caller.
TEST(EnhanceBands, AFailingBandStopsTheRunAndReachesTheCaller) {
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    EXPECT_THROW(run_bands(1000,
                           [&](int band) {
                               ++started;
                               ++running;
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               --running;
                               if (band == 3)
                                   throw Failure(QStringLiteral("坏带"));
                           }),
                 Failure);
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), 1000);
}
