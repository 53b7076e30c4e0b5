// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the streaming engine against a direct whole-in-memory implementation (flow recomputed
// for every in-between frame, one thread) and against ffmpeg's minterpolate filter, on one clip.
//
//   video_pipeline_bench CLIP FACTOR [--no-direct] [--no-minterpolate]
//
// Prints wall and CPU times, the speed ratios and whether every frame of the two implementations
// is identical. On a shared machine the CPU times are the steadier figure: the engine's wall time
// is what its two cores give it, the other two run on one. Peak memory is measured separately
// with /usr/bin/time -v on corvanta-cli.
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>

#include "engine/platform/process.h"
#include "engine/video/enhancement.h"
#include "engine/media/frame_io.h"
#include "engine/video/interpolation.h"
#include "engine/video/video_stream.h"
#include "cpu_time.h"

using namespace corvanta;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QByteArray digest(const Frame& f) {
    const cv::Mat c = f.isContinuous() ? f : f.clone();
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(c.data),
                       static_cast<qsizetype>(c.total() * c.elemSize())),
        QCryptographicHash::Sha1);
}

// Keeps a digest of every frame the engine puts out, instead of encoding it.
class DigestSink final : public FrameSink {
public:
    QString path() const override { return QStringLiteral("(memory)"); }
    void open(const SinkFormat&) override {}
    bool write(const OutputFrame& f) override {
        digests.push_back(digest(f.image));
        return false;
    }
    void close() override {}
    std::vector<QByteArray> digests;
};

// The straightforward way: whole video in memory, one flow per in-between frame.
std::vector<QByteArray> direct(const QString& clip, int k) {
    NullReporter quiet;
    const ExtractedVideo v = extract_frames(clip, quiet);
    FrameSequence out;
    for (size_t i = 0; i + 1 < v.frames.size(); ++i) {
        out.push_back(v.frames[i]);
        for (int j = 1; j < k; ++j) {
            out.push_back(
                interpolate_frame(v.frames[i], v.frames[i + 1], quiet, static_cast<double>(j) / k));
        }
    }
    out.push_back(v.frames.back());
    FrameSequence enhanced;
    for (const Frame& f : out)
        enhanced.push_back(enhance_frame(f));
    std::vector<QByteArray> digests;
    for (const Frame& f : enhanced)
        digests.push_back(digest(f));
    return digests;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s CLIP FACTOR [--no-direct] [--no-minterpolate]\n", argv[0]);
        return 2;
    }
    const QString clip = args[1];
    const int k = args[2].toInt();

    NullReporter quiet;
    CancelToken cancel;
    DigestSink sink;
    StreamSettings settings;
    settings.factor = k;
    auto start = std::chrono::steady_clock::now();
    double cpu = cpu_seconds(RUSAGE_SELF);
    const StreamCounts counts = stream_video(clip, sink, settings, quiet, cancel);
    const double engine_s = seconds_since(start);
    const double engine_cpu = cpu_seconds(RUSAGE_SELF) - cpu;
    std::printf("engine: %d -> %d frames in %.2f s wall, %.2f s CPU (%.2f output frames/s)\n",
                counts.source_frames, counts.output_frames, engine_s, engine_cpu,
                counts.output_frames / engine_s);
    std::fflush(stdout);

    if (!args.contains(QStringLiteral("--no-direct"))) {
        start = std::chrono::steady_clock::now();
        cpu = cpu_seconds(RUSAGE_SELF);
        const std::vector<QByteArray> reference = direct(clip, k);
        const double direct_s = seconds_since(start);
        const double direct_cpu = cpu_seconds(RUSAGE_SELF) - cpu;
        std::printf(
            "direct: %.2f s wall, %.2f s CPU; engine is %.2fx faster (wall), %.2fx less "
            "CPU; frames identical: %s\n",
            direct_s, direct_cpu, direct_s / engine_s, direct_cpu / engine_cpu,
            reference == sink.digests ? "yes" : "NO");
        std::fflush(stdout);
    }

    if (!args.contains(QStringLiteral("--no-minterpolate"))) {
        const double fps = FrameReader(clip).fps() * k;
        start = std::chrono::steady_clock::now();
        cpu = cpu_seconds(RUSAGE_CHILDREN);
        const ProcessResult r = run_process(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), clip,
             QStringLiteral("-vf"), QStringLiteral("minterpolate=fps=%1:mi_mode=mci").arg(fps),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        const double ff_s = seconds_since(start);
        const double ff_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
        std::printf(
            "ffmpeg minterpolate (mci): %.2f s wall, %.2f s CPU (%s); engine is %.2fx "
            "faster (wall), %.2fx less CPU\n",
            ff_s, ff_cpu, r.succeeded() ? "ok" : "FAILED", ff_s / engine_s, ff_cpu / engine_cpu);
    }
    return 0;
}
