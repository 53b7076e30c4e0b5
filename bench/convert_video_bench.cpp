// SPDX-License-Identifier: GPL-3.0-or-later
// What our conversion wrapper costs on top of ffmpeg itself: the same clip converted through the
// engine's job (duration probe, progress reading, temporary name and rename) and by running the
// identical ffmpeg command line directly.
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "engine/convert/convert_job.h"
#include "engine/convert/video_convert.h"

using namespace corvanta;

namespace {

struct Clip {
    QTemporaryDir dir;
    QString input;
    Clip() {
        input = dir.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"),
                      QStringLiteral("error"),
                      QStringLiteral("-y"),
                      QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("testsrc2=size=640x360:rate=25"),
                      QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:sample_rate=48000"),
                      QStringLiteral("-frames:v"),
                      QStringLiteral("250"),
                      QStringLiteral("-c:v"),
                      QStringLiteral("mpeg4"),
                      QStringLiteral("-q:v"),
                      QStringLiteral("3"),
                      QStringLiteral("-c:a"),
                      QStringLiteral("aac"),
                      QStringLiteral("-shortest"),
                      input});
        ffmpeg.waitForFinished(-1);
    }
};

const Clip& clip() {
    static const Clip c;
    return c;
}

const QString kQuality = QStringLiteral("low");

// CPU seconds spent by this process and every child it has waited for (ffmpeg included). On a
// machine shared with other work the wall time swings by tens of percent; this does not.
double cpu_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

void report_cpu(benchmark::State& state, double start) {
    state.counters["cpu_ms_incl_ffmpeg"] = benchmark::Counter(
        (cpu_seconds() - start) * 1000.0 / static_cast<double>(state.iterations()));
}

void BM_ConvertThroughEngine(benchmark::State& state) {
    const QString output = clip().dir.filePath(QStringLiteral("engine.mp4"));
    NullReporter reporter;
    CancelToken cancel;
    const double cpu_start = cpu_seconds();
    for (auto _ : state) {
        const JobOutcome outcome =
            convert_file(make_convert_settings(clip().input, output, kQuality), reporter, cancel);
        if (!outcome.is_done())
            state.SkipWithError(outcome.error.toStdString().c_str());
    }
    report_cpu(state, cpu_start);
}

void BM_FfmpegDirectly(benchmark::State& state) {
    const QString output = clip().dir.filePath(QStringLiteral("direct.mp4"));
    QStringList args = transcode_arguments(clip().input, output, kQuality);
    const QString program = args.takeFirst();
    const double cpu_start = cpu_seconds();
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(program, args);
        ffmpeg.waitForFinished(-1);
        if (ffmpeg.exitCode() != 0)
            state.SkipWithError("ffmpeg failed");
    }
    report_cpu(state, cpu_start);
}

}  // namespace

// Run with --benchmark_enable_random_interleaving=true, so a neighbour's load on a shared
// machine falls on both sides alike.
BENCHMARK(BM_FfmpegDirectly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(8);
BENCHMARK(BM_ConvertThroughEngine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(8);

BENCHMARK_MAIN();
