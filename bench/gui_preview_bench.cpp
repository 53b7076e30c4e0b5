// SPDX-License-Identifier: GPL-3.0-or-later
// What one preview playback step costs on the UI thread, for 1080p and 4K samples at several
// zooms: the step itself (advance, place the image) plus painting the canvas, which is where
// the scaling happens (bicubic over the visible part when zoomed in). For comparison, the per-step cost of converting and resizing the full
// frame with OpenCV at every step, and the one-time conversion each sample gets on arrival.
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "gui/preview/preview_canvas.h"
#include "gui/preview/preview_player.h"
#include "gui/ui/mat_image.h"
#include "gui/ui/panel_kit.h"

namespace {

using corvanta::PreviewCanvas;
using corvanta::PreviewPlayer;

cv::Size size_of(int64_t which) {
    return which == 0 ? cv::Size(1920, 1080) : cv::Size(3840, 2160);
}

cv::Mat sample_frame(cv::Size size, int seed) {
    cv::Mat frame(size, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(seed), cv::Scalar::all(255));
    return frame;
}

// zoom_steps > 0 zooms out that many times, < 0 zooms in.
void apply_zoom(PreviewPlayer& player, int64_t zoom_steps) {
    for (int64_t i = 0; i < std::abs(zoom_steps); ++i) {
        if (zoom_steps > 0) {
            player.zoom_out();
        } else {
            player.zoom_in();
        }
    }
}

void label(benchmark::State& state, double zoom) {
    state.SetLabel((state.range(0) == 0 ? std::string("1080p") : std::string("4K")) + " zoom " +
                   std::to_string(zoom).substr(0, 4));
}

void BM_PreviewStep(benchmark::State& state) {
    QWidget panel;
    corvanta::kit::make_panel_layout(&panel);
    PreviewPlayer player([] { return 30.0; });
    player.create_video_preview_section(&panel);
    corvanta::PreviewFrames frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(
            corvanta::preview_image_from_bgr(sample_frame(size_of(state.range(0)), i)));
    player.set_preview_frames(std::move(frames));
    player.start_preview();
    apply_zoom(player, state.range(1));
    QImage screen(PreviewCanvas::kWidth, PreviewCanvas::kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        player.preview_loop();
        QPainter painter(&screen);
        player.preview_canvas()->draw_contents(painter);
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
    label(state, player.zoom_factor());
}

// Converting and resizing the full frame at every step, as a straightforward player would.
void BM_ResizeEveryStep(benchmark::State& state) {
    const cv::Mat frame = sample_frame(size_of(state.range(0)), 1);
    const double zoom = std::pow(1.2, -static_cast<double>(state.range(1)));
    QImage screen(PreviewCanvas::kWidth, PreviewCanvas::kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        cv::Mat shown = frame;
        if (zoom != 1.0) {
            cv::resize(
                frame, shown,
                cv::Size(static_cast<int>(frame.cols * zoom), static_cast<int>(frame.rows * zoom)),
                0, 0, cv::INTER_CUBIC);
        }
        cv::Mat rgb;
        cv::cvtColor(shown, rgb, cv::COLOR_BGR2RGB);
        const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                           QImage::Format_RGB888);
        QPainter painter(&screen);
        painter.fillRect(screen.rect(), Qt::black);
        painter.drawImage(QPoint(400 - rgb.cols / 2, 200 - rgb.rows / 2), image);
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
    label(state, zoom);
}

// Paid once per sample, on the analysis worker.
void BM_SampleConversion(benchmark::State& state) {
    const cv::Mat frame = sample_frame(size_of(state.range(0)), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvanta::preview_image_from_bgr(frame));
    state.SetLabel(state.range(0) == 0 ? "1080p" : "4K");
}

void zoom_args(benchmark::internal::Benchmark* b) {
    for (int64_t which : {0, 1})
        for (int64_t steps : {0, 4, 13, -1, -4, -13})
            b->Args({which, steps});
}

// Enlarging resizes on OpenCV's threads, so the CPU column counts the whole process.
BENCHMARK(BM_PreviewStep)
    ->Apply(zoom_args)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeEveryStep)
    ->Args({0, 0})
    ->Args({0, 4})
    ->Args({1, 0})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
