// SPDX-License-Identifier: GPL-3.0-or-later
// How long the UI thread can go without turning while four jobs run at once in offscreen
// windows (a video job x2, an image enhancement at level 2 and its save, two video
// conversions): a 10 ms timer on the UI thread records the longest gap between its ticks.
// A window that keeps that gap under 100 ms feels live; the verdict says which side we are on.
//
// Usage: gui_responsiveness_bench [rounds]   (default 3; prints one line per round)
#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../tests/support/four_jobs.h"
#include "engine/image/picture.h"

namespace {

using corvanta::testing::FourJobInputs;
using corvanta::testing::FourJobs;

bool make_clip(const QString& path, int width, int height, int frames, bool audio) {
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc2=s=%1x%2:r=25").arg(width).arg(height)};
    if (audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440") << QStringLiteral("-c:a")
             << QStringLiteral("aac") << QStringLiteral("-shortest");
    args << QStringLiteral("-frames:v") << QString::number(frames) << QStringLiteral("-c:v")
         << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << path;
    return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0;
}

QString make_picture(const QString& path) {
    cv::Mat m(cv::Size(160, 120), CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    corvanta::save_picture(corvanta::Picture{m, corvanta::ColorMode::RGB}, path);
    return path;
}

struct Round {
    qint64 longest_gap_ms = 0;
    int ticks = 0;
    qint64 total_ms = 0;
    bool ended = false;
};

Round run_round(const FourJobInputs& inputs) {
    FourJobs jobs(inputs);
    Round round;
    if (!jobs.prepare())
        return round;

    QElapsedTimer since_tick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (round.ticks > 0)
            round.longest_gap_ms = std::max(round.longest_gap_ms, since_tick.elapsed());
        since_tick.restart();
        ++round.ticks;
    });
    // A real event loop, as the window runs; the poll only clicks "save" and notices the end.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (jobs.poll())
            loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);

    QElapsedTimer clock;
    clock.start();
    ticker.start(10);
    poll.start(20);
    jobs.start();
    loop.exec();
    round.total_ms = clock.elapsed();
    round.ended = jobs.poll();
    ticker.stop();
    poll.stop();
    jobs.settle();
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    QTemporaryDir dir;
    const FourJobInputs inputs{dir.filePath(QStringLiteral("clip.mp4")),
                               make_picture(dir.filePath(QStringLiteral("picture.png"))),
                               dir.filePath(QStringLiteral("convert.mp4")), dir.path()};
    if (!make_clip(inputs.clip, 96, 64, 8, true) ||
        !make_clip(inputs.convert_clip, 160, 90, 75, false)) {
        std::fprintf(stderr, "ffmpeg could not make the test clips\n");
        return 1;
    }

    qint64 worst = 0;
    for (int i = 0; i < rounds; ++i) {
        const Round r = run_round(inputs);
        if (!r.ended) {
            std::fprintf(stderr, "round %d: the jobs did not end\n", i + 1);
            return 1;
        }
        worst = std::max(worst, r.longest_gap_ms);
        std::printf("round %d: longest UI gap %lld ms over %d ticks, jobs took %lld ms\n", i + 1,
                    static_cast<long long>(r.longest_gap_ms), r.ticks,
                    static_cast<long long>(r.total_ms));
    }
    std::printf("maximum UI gap: %lld ms -> %s (limit 100 ms)\n", static_cast<long long>(worst),
                worst <= 100 ? "responsive" : "TOO SLOW");
    return 0;
}
