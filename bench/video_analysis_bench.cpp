// SPDX-License-Identifier: GPL-3.0-or-later
// How long choosing a video takes before its facts and preview are on show: the analysis
// (figures and up to 30 samples) on 10 s clips at 1080p, against two plain references run in
// the same go: ffmpeg decoding every frame and keeping the same 30 (`select`), and ffmpeg
// decoding the key frames alone (`-skip_frame nokey`), the least any sampler can decode.
//
//   video_analysis_bench [clip…]   (without clips: makes the table's clips with ffmpeg)
//
// Run under `taskset -c 0,1` for two cores; needs ffmpeg with libx264.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/core/reporter.h"
#include "engine/platform/process.h"
#include "engine/video/video_analysis.h"

using namespace corvanta;

namespace {

class QuietReporter final : public Reporter {
public:
    void log(const QString&) override {}
    void status(const QString&, std::optional<double>) override {}
    void box(BoxKind, const QString&, const QString&) override {}
};

double seconds_of(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    run();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The best of three, so a neighbour's burst on a shared machine does not decide the figure.
double best_of_three(const std::function<void()>& run) {
    double best = seconds_of(run);
    for (int i = 0; i < 2; ++i)
        best = std::min(best, seconds_of(run));
    return best;
}

bool ffmpeg(const QStringList& args) {
    const ProcessResult r = run_process(QStringLiteral("ffmpeg"), args);
    return r.status == ProcessResult::Status::Finished && r.exit_code == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList clips = app.arguments().mid(1);
    QTemporaryDir dir;
    if (clips.isEmpty()) {
        // x264's usual key frame distance (250) and a short one (30, as cameras write).
        for (const int keyint : {250, 30}) {
            const QString clip = dir.filePath(QStringLiteral("1080p_keyint%1.mp4").arg(keyint));
            if (!ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1920x1080:rate=30", "-t", "10", "-c:v", "libx264", "-g",
                         QString::number(keyint), "-pix_fmt", "yuv420p", clip})) {
                std::fprintf(stderr, "ffmpeg could not make the clips\n");
                return 1;
            }
            clips << clip;
        }
    }
    std::printf("| clip | samples | analysis s | ffmpeg all frames s | ffmpeg key frames s |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const QString& clip : clips) {
        QuietReporter reporter;
        CancelToken cancel;
        std::size_t samples = 0;
        const double ours = best_of_three([&] {
            const auto analysis = analyze_video(clip, reporter, cancel);
            samples = analysis ? analysis->samples.size() : 0;
        });
        const double all = best_of_three([&] {
            ffmpeg({"-v", "error", "-i", clip, "-vf", "select='not(mod(n\\,10))'", "-frames:v",
                    "30", "-f", "null", "-"});
        });
        const double keys = best_of_three([&] {
            ffmpeg({"-v", "error", "-skip_frame", "nokey", "-i", clip, "-f", "null", "-"});
        });
        std::printf("| %s | %zu | %.2f | %.2f | %.2f |\n", qPrintable(clip.section(u'/', -1)),
                    samples, ours, all, keys);
    }
    return 0;
}
