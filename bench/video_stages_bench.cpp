// SPDX-License-Identifier: GPL-3.0-or-later
// Where a video job's time goes: the CPU time of each stage, per output frame, with OpenCV's own
// threads off, over the first PAIRS pairs of a clip (all by default). Process CPU time rather
// than wall time, so that other work on the machine does not blur the split; the codec's own
// threads, if any, count with their stage.
//
//   video_stages_bench CLIP FACTOR [PAIRS] [--fresh-memory]
//
// --fresh-memory leaves OpenCV's buffers to the system allocator, as the engine did before it
// kept them for reuse.
#include <cstdio>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <opencv2/core/utility.hpp>

#include "engine/platform/reused_memory.h"
#include "engine/platform/temp_files.h"
#include "engine/video/enhancement.h"
#include "engine/media/frame_io.h"
#include "engine/video/interpolation.h"

using namespace corvanta;

namespace {

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Stage {
    std::string name;
    double seconds = 0.0;
    int calls = 0;
};

class Stages {
public:
    template <typename F>
    auto time(const std::string& name, F&& f) {
        Stage& s = find(name);
        const double start = process_cpu_seconds();
        struct Add {
            Stage& stage;
            double start;
            ~Add() {
                stage.seconds += process_cpu_seconds() - start;
                ++stage.calls;
            }
        } add{s, start};
        return f();
    }
    void print(int output_frames) const {
        double total = 0.0;
        for (const Stage& s : stages_)
            total += s.seconds;
        std::printf("%-34s %8s %7s %12s %6s\n", "stage", "calls", "CPU s", "ms/out frame", "share");
        for (const Stage& s : stages_) {
            std::printf("%-34s %8d %7.2f %12.1f %5.1f%%\n", s.name.c_str(), s.calls, s.seconds,
                        s.seconds * 1000.0 / output_frames, s.seconds * 100.0 / total);
        }
        std::printf("%-34s %8s %7.2f %12.1f\n", "total", "", total, total * 1000.0 / output_frames);
    }

private:
    Stage& find(const std::string& name) {
        for (Stage& s : stages_)
            if (s.name == name)
                return s;
        stages_.push_back({name, 0.0, 0});
        return stages_.back();
    }
    std::vector<Stage> stages_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s CLIP FACTOR [PAIRS]\n", argv[0]);
        return 2;
    }
    const QString clip = args[1];
    const int k = args[2].toInt();
    const int pairs = args.size() > 3 && !args[3].startsWith(u'-') ? args[3].toInt() : 1 << 30;
    cv::setNumThreads(0);
    std::optional<ReusedMemory> memory;
    if (!args.contains(QStringLiteral("--fresh-memory")))
        memory.emplace();

    Stages stages;
    FrameReader reader(clip);
    TempFile encoded(QStringLiteral(".mp4"));
    std::optional<FrameWriter> writer;
    Frame a;
    if (!reader.read(a))
        return 1;
    a = a.clone();
    writer.emplace(encoded.path(), reader.fps() * k, a.size());
    int written = 0;
    auto put = [&](const Frame& f) {
        const Frame e =
            stages.time("enhance (CLAHE, YUV both ways)", [&] { return enhance_frame(f); });
        stages.time("encode (VideoWriter avc1)", [&] {
            writer->write(e);
            return 0;
        });
        ++written;
    };
    int done_pairs = 0;
    for (; done_pairs < pairs; ++done_pairs) {
        Frame b;
        if (!stages.time("decode (VideoCapture read)", [&] { return reader.read(b); }))
            break;
        b = b.clone();
        // Farnebäck alone as well, to show what the rest of the motion step adds to it.
        stages.time("flow, grey + Farneback alone (per pair, not used)",
                    [&] { return compute_flow(a, b); });
        const PairMotion motion = stages.time("motion: DIS, reversed, fits (per pair)",
                                              [&] { return estimate_motion(a, b); });
        put(a);
        for (int j = 1; j < k; ++j) {
            const double t = static_cast<double>(j) / k;
            const Frame mid = stages.time("in-between frame (maps, two warps, blend)",
                                          [&] { return motion_frame(a, b, motion, t); });
            put(mid);
        }
        a = b;
    }
    put(a);
    stages.time("encode (flush and close)", [&] {
        writer->close();
        return 0;
    });
    std::printf("%s at x%d: %d pairs, %d output frames, one core\n",
                QFile::encodeName(clip).constData(), k, done_pairs, written);
    stages.print(written);
    return 0;
}
