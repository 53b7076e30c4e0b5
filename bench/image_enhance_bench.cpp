// SPDX-License-Identifier: GPL-3.0-or-later
// Per-step and per-level times of the picture enhancement chain on a 12-megapixel picture,
// plus decode, save and the canvas fitting, and beside level 4 the same chain written plainly
// with OpenCV's own calls (BM_plain_level/4), the peer it is measured against.
// Run: build/bench/image_enhance_bench; CORVANTA_BENCH_PHOTO=photo.jpg takes a real photograph
// (of any size) instead of the synthetic 4000 × 3000 one.
// The CPU column is the whole process's CPU time (every thread), as the steps run in parallel.
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/platform/reused_memory.h"
#include "engine/image/enhance_chain.h"
#include "engine/image/enhance_steps.h"
#include "gui/image/preview_fit.h"

using namespace corvanta;
using namespace corvanta::enhance;

namespace {

// A photograph stand-in: smooth colour fields, hard-edged shapes and fine grain, 4000 × 3000.
const cv::Mat& photo() {
    // Built on the first call by the lambda and kept for the whole run, so later callers share one
    // picture and must not write into it.
    static const cv::Mat m = [] {
        // An unset or empty variable falls through to the synthetic picture below.
        const QString path = qEnvironmentVariable("CORVANTA_BENCH_PHOTO");
        if (!path.isEmpty())
            return to_color(load_picture(path)).pixels;
        cv::Mat small(300, 400, CV_8UC3);
        // The fixed seed gives the same synthetic picture on every run, so figures from different
        // runs can be compared.
        cv::RNG rng(42);
        rng.fill(small, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(small, small, cv::Size(0, 0), 6);
        cv::Mat big;
        // Enlarging ten times in each direction also stretches the blur, so a sigma of 6 becomes
        // about 60 pixels of smooth colour.
        cv::resize(small, big, cv::Size(4000, 3000), 0, 0, cv::INTER_CUBIC);
        for (int i = 0; i < 60; ++i) {
            cv::circle(big, {rng.uniform(0, 4000), rng.uniform(0, 3000)}, rng.uniform(20, 400),
                       cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)),
                       -1, cv::LINE_AA);
        }
        // The grain is unsigned, so negative draws clip to 0 and it can only brighten; the add
        // below saturates at 255.
        cv::Mat grain(big.size(), CV_8UC3);
        rng.fill(grain, cv::RNG::NORMAL, 0, 6);
        cv::add(big, grain, big);
        return big;
    }();
    return m;
}

// Times one step on the untouched photo. The photo is fetched before the loop, so making or
// loading it is not counted, and DoNotOptimize keeps the unused result from being dropped.
template <typename Step>
void run_step(benchmark::State& state, Step step) {
    const cv::Mat& input = photo();
    const corvanta::ReusedMemory memory;  // as inside the chain, which reuses freed matrices
    for (auto _ : state) benchmark::DoNotOptimize(step(input));
    // The rate multiplies the megapixels of one pass by the iterations and divides by the wall
    // time, as the callers ask for real time: 12 MP at 60 ms a pass reads 200 MP/s.
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(input.total()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The argument is the step number shown in the label. Each step gets the original photo rather
// than the previous step's output, so the times need not add up to those of BM_level.
void BM_step(benchmark::State& state) {
    switch (state.range(0)) {
        case 1: state.SetLabel("1 brightness"); run_step(state, [](const cv::Mat& m) { return brightness_blend(m, 1.05); }); break;
        case 2: state.SetLabel("2 contrast"); run_step(state, [](const cv::Mat& m) { return contrast_blend(m, 1.05); }); break;
        case 3: state.SetLabel("3 colour"); run_step(state, [](const cv::Mat& m) { return colour_blend(m, 1.05); }); break;
        case 4: state.SetLabel("4 unsharp 0.8"); run_step(state, [](const cv::Mat& m) { return unsharp_mask(m, 0.8, 50, 1); }); break;
        case 5: state.SetLabel("5 sharpness 1.1"); run_step(state, [](const cv::Mat& m) { return sharpness_blend(m, 1.1); }); break;
        case 6: state.SetLabel("6 bilateral 5"); run_step(state, [](const cv::Mat& m) { return bilateral(m, 5, 20, 20); }); break;
        case 7: state.SetLabel("7 sharpness 1.2"); run_step(state, [](const cv::Mat& m) { return sharpness_blend(m, 1.2); }); break;
        case 8: state.SetLabel("8 CLAHE on L"); run_step(state, [](const cv::Mat& m) { return clahe_lightness(m, 2.0, 8); }); break;
        case 9: state.SetLabel("9 bilateral 3"); run_step(state, [](const cv::Mat& m) { return bilateral(m, 3, 15, 15); }); break;
        case 10: state.SetLabel("10 unsharp 1.2"); run_step(state, [](const cv::Mat& m) { return unsharp_mask(m, 1.2, 90, 2); }); break;
        case 11: state.SetLabel("11 hue"); run_step(state, [](const cv::Mat& m) { return hue_step(m); }); break;
        case 12: state.SetLabel("12 NLM denoise, in bands"); run_step(state, [](const cv::Mat& m) { return denoise(m, 2, 2, 7, 21); }); break;
        // What the banded form replaced: the same filter in one uninterruptible call.
        default: state.SetLabel("13 NLM denoise, one call"); run_step(state, [](const cv::Mat& m) { cv::Mat out; cv::fastNlMeansDenoisingColored(m, out, 2, 2, 7, 21); return out; }); break;
    }
}
BENCHMARK(BM_step)->DenseRange(1, 11)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// One pass each, instead of letting the library repeat the denoisers until it has gathered enough
// time.
BENCHMARK(BM_step)->DenseRange(12, 13)->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_level(benchmark::State& state) {
    const Picture input{photo(), ColorMode::RGB};
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ai_image_enhance(input, level));
}
BENCHMARK(BM_level)->DenseRange(1, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_level)->Arg(4)->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The chain as a plain OpenCV program writes it: each step one or two whole-picture library
// calls (threaded inside OpenCV where the library threads them), blends as weighted sums.
cv::Mat plain_unsharp(const cv::Mat& m, double sigma, double amount, int threshold) {
    cv::Mat blurred, sharpened, differs;
    cv::GaussianBlur(m, blurred, cv::Size(0, 0), sigma);
    // Equals m + amount × (m − blurred): with amount 0.5, a value of 100 over a blur of 90 becomes
    // 105.
    cv::addWeighted(m, 1.0 + amount, blurred, -amount, 0, sharpened);
    cv::absdiff(m, blurred, differs);
    cv::Mat out = m.clone();
    // The mask has three channels, so each channel is decided separately. A difference equal to
    // the threshold keeps the original value, which is why out starts as a copy of m.
    sharpened.copyTo(out, differs > threshold);
    return out;
}

cv::Mat plain_sharpness(const cv::Mat& m, double factor) {
    // The weights add up to 13, so the division leaves flat areas unchanged.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, 5, 1, 1, 1, 1) / 13.0f;
    cv::Mat smooth, out;
    cv::filter2D(m, smooth, -1, kernel);
    // A factor above 1 pushes away from the smoothed picture: at 1.1, a value of 100 over a smooth
    // 90 becomes 101.
    cv::addWeighted(m, factor, smooth, 1.0 - factor, 0, out);
    return out;
}

// Levels are cumulative: each one goes on from the result of the level below, and the early
// returns cut the chain short. A level under 1 acts as 1, one above 4 as 4.
cv::Mat plain_chain(const cv::Mat& input, int level) {
    cv::Mat m, grey, grey3;
    input.convertTo(m, -1, 1.05, 0);
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    // Stretches contrast around the mean grey, which itself stays put: with a mean of 100, a value
    // of 200 becomes 205 and 100 stays 100.
    m.convertTo(m, -1, 1.05, -0.05 * cv::mean(grey)[0]);
    // The grey is taken again because the contrast step changed m. Each pixel is then pushed away
    // from its own grey, so colours strengthen and neutral pixels stay as they are.
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, grey3, cv::COLOR_GRAY2BGR);
    cv::addWeighted(m, 1.05, grey3, -0.05, 0, m);
    m = plain_unsharp(m, 0.8, 0.5, 1);
    if (level < 2)
        return m;
    m = plain_sharpness(m, 1.1);
    cv::Mat filtered;
    // bilateralFilter cannot work in place, hence the separate output.
    cv::bilateralFilter(m, filtered, 5, 20, 20);
    if (level < 3)
        return filtered;
    m = plain_sharpness(filtered, 1.2);
    cv::Mat lab;
    cv::cvtColor(m, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    // Only the lightness plane is equalised; the two colour planes go back as they were.
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(planes[0], planes[0]);
    cv::merge(planes, lab);
    cv::cvtColor(lab, m, cv::COLOR_Lab2BGR);
    cv::bilateralFilter(m, filtered, 3, 15, 15);
    if (level < 4)
        return filtered;
    m = plain_unsharp(filtered, 1.2, 0.9, 2);
    cv::Mat hsv;
    // The FULL variant spreads hue over all 256 byte values, so the table below can wrap around
    // the colour circle; the ordinary 8-bit form stops at 179.
    cv::cvtColor(m, hsv, cv::COLOR_BGR2HSV_FULL);
    cv::split(hsv, planes);
    cv::Mat turn(1, 256, CV_8U);
    // Turns every hue by one step, about 1.4 degrees, with 255 wrapping to 0.
    for (int v = 0; v < 256; ++v)
        turn.at<uchar>(v) = static_cast<uchar>((v + 1) & 255);
    cv::LUT(planes[0], turn, planes[0]);
    cv::merge(planes, hsv);
    cv::cvtColor(hsv, m, cv::COLOR_HSV2BGR_FULL);
    cv::Mat out;
    cv::fastNlMeansDenoisingColored(m, out, 2, 2, 7, 21);
    return out;
}

void BM_plain_level(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(plain_chain(photo(), level));
}
BENCHMARK(BM_plain_level)->DenseRange(1, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Level 4 ends in the non-local means denoiser, so it runs once, as level 4 of BM_level does.
BENCHMARK(BM_plain_level)->Arg(4)->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The target size is worked out before the loop, so only the fitting is timed.
void BM_canvas_fit(benchmark::State& state) {
    const Picture input{photo(), ColorMode::RGB};
    const cv::Size size = fitted_size(input.pixels.size());
    for (auto _ : state) benchmark::DoNotOptimize(fit_for_display(input, size));
}
BENCHMARK(BM_canvas_fit)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Argument 0 encodes JPEG, 1 encodes PNG.
void BM_encode(benchmark::State& state) {
    const Picture input{photo(), ColorMode::RGB};
    const QString ext = state.range(0) == 0 ? QStringLiteral(".jpg") : QStringLiteral(".png");
    state.SetLabel(ext.toStdString());
    for (auto _ : state) benchmark::DoNotOptimize(encode_picture(input, ext));
}
BENCHMARK(BM_encode)->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The JPEG bytes are made once in memory before the loop, so neither encoding nor disk access
// enters the decode time.
void BM_decode_jpeg(benchmark::State& state) {
    const QByteArray bytes = encode_picture({photo(), ColorMode::RGB}, QStringLiteral(".jpg"));
    for (auto _ : state) benchmark::DoNotOptimize(decode_picture(bytes, QStringLiteral("photo")));
}
BENCHMARK(BM_decode_jpeg)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
