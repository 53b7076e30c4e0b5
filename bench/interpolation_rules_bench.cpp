// SPDX-License-Identifier: GPL-3.0-or-later
// Which of the in-between frames' rules pay on real footage. A set of real clips (opencv-doc's
// videos at their own size, cropped to 256 × 256 and scaled up to 720p and 1080p, and a real
// photo panned and zoomed at 1080p) loses every other frame, with neighbours one frame apart
// (small motion) or two (larger motion); each method puts the held-out frame back at t = 1/2
// and is scored against it: mean absolute error over B, G and R (8-bit levels) and PSNR,
// averaged over the held-out frames; a pair across a scene cut, which the job never makes, is
// left out. Methods: a plain full-resolution DIS warp-and-blend (the
// baseline: both flows by DIS, each frame moved along its own, blended by t), ours with every
// rule, ours with each rule left out in turn, ours with the flow at full resolution for frames
// up to half a megapixel, and ffmpeg's minterpolate (mci).
//
//   interpolation_rules_bench [TRIPLES]   (held-out frames per set; default 12)
//   ... --sets tree,vtest   (only the sets whose names contain one of these words)
//   ... --no-minterpolate   (skip the slowest peer)
//
// Needs ffmpeg and the opencv-doc package.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "bench_media.h"
#include "cpu_time.h"
#include "engine/platform/process.h"
#include "engine/media/frame_io.h"
#include "engine/video/interpolation/in_between.h"
#include "engine/video/interpolation/pair_motion.h"
#include "engine/video/scene_cut.h"

using namespace corvanta;

namespace {

using corvanta::bench::ffmpeg;
using corvanta::bench::read_all;
using corvanta::bench::plain_dis;
using corvanta::bench::read_raw;

const QString kData = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

struct Set {
    QString name;
    QStringList input;  // ffmpeg's input arguments, filters included
    int step;           // frames between a held-out frame and each neighbour
};

struct Score {
    double mae = 0.0;
    double psnr = 0.0;
    double cpu = 0.0;  // seconds per frame made
    int n = 0;
    void add(const Frame& made, const Frame& truth) {
        cv::Mat diff;
        cv::absdiff(made, truth, diff);
        const cv::Scalar m = cv::mean(diff);
        mae += (m[0] + m[1] + m[2]) / 3.0;
        const double mse =
            cv::norm(made, truth, cv::NORM_L2SQR) / static_cast<double>(made.total() * 3);
        psnr += mse == 0.0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        ++n;
    }
    double mean_mae() const { return n ? mae / n : 0.0; }
    double mean_psnr() const { return n ? psnr / n : 0.0; }
};

struct Method {
    std::string name;
    std::function<Frame(const Frame&, const Frame&)> make;  // at t = 1/2; empty for minterpolate
};

// Ours with `off` switched off (none when null).
Method ours(const std::string& name, bool interp::Tuning::*off) {
    interp::Tuning tuning;
    if (off)
        tuning.*off = false;
    return {name, [tuning](const Frame& a, const Frame& b) {
                return interp::motion_frame(a, b, interp::estimate_motion(a, b, tuning), 0.5,
                                            tuning);
            }};
}

std::vector<Set> real_sets() {
    const auto clip = [](const char* file, const QString& filters) {
        QStringList in{QStringLiteral("-i"), kData + QString::fromLatin1(file)};
        if (!filters.isEmpty())
            in << QStringLiteral("-vf") << filters;
        return in;
    };
    const QString crop256 = QStringLiteral("crop=256:256");
    const QString to720 = QStringLiteral("scale=1280:720:flags=lanczos");
    const QString to1080 = QStringLiteral("scale=1920:-2:flags=lanczos,crop=1920:1080");
    // A real photo under a slow camera move: a pan with a zoom, 1080p out of a 1282 × 1110 one.
    const QString zoom = QStringLiteral(
        "scale=2564:2220,zoompan=z='1.0+0.004*on':x='iw/2-iw/zoom/2+on*6':y='ih/2-ih/zoom/2':"
        "d=1:s=1920x1080:fps=30");
    return {
        {QStringLiteral("tree 320×240"), clip("tree.avi", {}), 1},
        {QStringLiteral("tree 320×240, 2 apart"), clip("tree.avi", {}), 2},
        {QStringLiteral("vtest 768×576"), clip("vtest.avi", {}), 1},
        {QStringLiteral("vtest 256×256, 2 apart"), clip("vtest.avi", crop256), 2},
        {QStringLiteral("Megamind 720×528"), clip("Megamind.avi", {}), 1},
        {QStringLiteral("Megamind 720×528, 2 apart"), clip("Megamind.avi", {}), 2},
        {QStringLiteral("Megamind 256×256"), clip("Megamind.avi", crop256), 1},
        {QStringLiteral("Megamind_bugy 720×528"), clip("Megamind_bugy.avi", {}), 1},
        {QStringLiteral("Megamind 1280×720"), clip("Megamind.avi", to720), 1},
        {QStringLiteral("vtest 1920×1080, 2 apart"), clip("vtest.avi", to1080), 2},
        {QStringLiteral("photo zoom 1920×1080"),
         {QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"),
          kData + QStringLiteral("aloeL.jpg"), QStringLiteral("-vf"), zoom},
         1},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int triples = 12;
    QStringList wanted;
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool number = false;
        const int n = args[i].toInt(&number);
        if (number && args[i - 1] != QStringLiteral("--sets"))
            triples = n;
        if (args[i - 1] == QStringLiteral("--sets"))
            wanted = args[i].split(u',');
    }
    const bool with_minterpolate = !args.contains(QStringLiteral("--no-minterpolate"));
    std::vector<Set> sets = real_sets();
    if (!wanted.isEmpty())
        std::erase_if(sets, [&](const Set& s) {
            return std::none_of(wanted.begin(), wanted.end(),
                                [&](const QString& w) { return s.name.contains(w); });
        });
    using T = interp::Tuning;
    std::vector<Method> methods = {
        {"plain DIS, full resolution (baseline)",
         [](const Frame& a, const Frame& b) { return plain_dis(a, b, 0.5); }},
        ours("ours, every rule", nullptr),
        ours("  without the shift seed", &T::shift_seed),
        ours("  without the things' seeds", &T::things_seed),
        ours("  without the re-measured shift", &T::refine_shift),
        ours("  without the carried candidate", &T::carried_candidate),
        ours("  without the shift candidate", &T::shift_candidate),
        ours("  without the border prior", &T::border_prior),
        ours("  without the one-sided weights", &T::one_sided),
        ours("  without the edge weights", &T::edge_weights),
        ours("  with the edge weights in still shots too", &T::edge_weights_need_shift),
    };
    {
        interp::Tuning full;
        full.full_flow_up_to = 500000;
        methods.push_back(
            {"ours, full-resolution flow up to 0.5 MP", [full](const Frame& a, const Frame& b) {
                 return interp::motion_frame(a, b, interp::estimate_motion(a, b, full), 0.5, full);
             }});
    }
    if (with_minterpolate)
        methods.push_back({"minterpolate mci", {}});

    QTemporaryDir dir;
    std::vector<std::vector<Score>> all(methods.size());
    for (const Set& set : sets) {
        // Enough frames for the held-out ones, neighbours 2·step apart.
        const int frames = 2 * set.step * triples + 1;
        const QString cut = dir.filePath(QStringLiteral("cut.mkv"));
        ffmpeg(set.input + QStringList{QStringLiteral("-frames:v"), QString::number(frames),
                                       QStringLiteral("-an"), QStringLiteral("-c:v"),
                                       QStringLiteral("ffv1"), cut});
        const FrameSequence originals = read_all(cut);
        const int n = static_cast<int>((originals.size() - 1) / (2 * set.step));
        // A pair across a scene cut is not made at all by the job (it holds the earlier frame),
        // so it is left out of every method's score.
        std::vector<bool> across_cut(static_cast<size_t>(n));
        int cuts = 0;
        for (int i = 0; i < n; ++i) {
            const auto a = static_cast<size_t>(2 * i * set.step);
            across_cut[static_cast<size_t>(i)] =
                is_scene_cut(originals[a], originals[a + static_cast<size_t>(2 * set.step)]);
            cuts += across_cut[static_cast<size_t>(i)] ? 1 : 0;
        }
        std::vector<Score> scores(methods.size());
        for (size_t m = 0; m < methods.size(); ++m) {
            if (!methods[m].make) {
                // The kept frames as a clip of their own, made up to twice its rate.
                const QString kept = dir.filePath(QStringLiteral("kept.mkv"));
                ffmpeg({QStringLiteral("-i"), cut, QStringLiteral("-vf"),
                        QStringLiteral("select='not(mod(n,%1))',setpts=N/TB/10").arg(2 * set.step),
                        QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-c:v"),
                        QStringLiteral("ffv1"), kept});
                const QString raw = dir.filePath(QStringLiteral("out.bgr"));
                const double cpu = cpu_seconds(RUSAGE_CHILDREN);
                ffmpeg({QStringLiteral("-i"), kept, QStringLiteral("-vf"),
                        QStringLiteral("minterpolate=fps=20:mi_mode=mci"), QStringLiteral("-f"),
                        QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("bgr24"), raw});
                const FrameSequence made = read_raw(raw, originals.front().size());
                for (int i = 0; i < n && static_cast<size_t>(2 * i + 1) < made.size(); ++i)
                    if (!across_cut[static_cast<size_t>(i)])
                        scores[m].add(made[static_cast<size_t>(2 * i + 1)],
                                      originals[static_cast<size_t>((2 * i + 1) * set.step)]);
                scores[m].cpu = (cpu_seconds(RUSAGE_CHILDREN) - cpu) / std::max(1, n - cuts);
                continue;
            }
            const double cpu = cpu_seconds(RUSAGE_SELF);
            for (int i = 0; i < n; ++i) {
                if (across_cut[static_cast<size_t>(i)])
                    continue;
                const auto at = [&](int j) { return originals[static_cast<size_t>(j)]; };
                const int a = 2 * i * set.step;
                scores[m].add(methods[m].make(at(a), at(a + 2 * set.step)), at(a + set.step));
            }
            scores[m].cpu = (cpu_seconds(RUSAGE_SELF) - cpu) / std::max(1, n - cuts);
        }
        std::printf("\n%s: %d held-out frames of %dx%d (%d more across a scene cut left out)\n",
                    qPrintable(set.name), n - cuts, originals.front().cols, originals.front().rows,
                    cuts);
        std::printf("| method | MAE | PSNR dB | CPU ms / frame |\n|---|---|---|---|\n");
        for (size_t m = 0; m < methods.size(); ++m) {
            std::printf("| %s | %.3f | %.2f | %.0f |\n", methods[m].name.c_str(),
                        scores[m].mean_mae(), scores[m].mean_psnr(), scores[m].cpu * 1000.0);
            all[m].push_back(scores[m]);
        }
        std::fflush(stdout);
    }
    // Each set counts once, whatever its number of frames.
    std::printf("\nAll sets, each set's mean counted once:\n");
    std::printf("| method | MAE | PSNR dB |\n|---|---|---|\n");
    for (size_t m = 0; m < methods.size(); ++m) {
        double mae = 0.0;
        double psnr = 0.0;
        for (const Score& s : all[m]) {
            mae += s.mean_mae();
            psnr += s.mean_psnr();
        }
        const auto count = static_cast<double>(std::max<size_t>(1, all[m].size()));
        std::printf("| %s | %.3f | %.2f |\n", methods[m].name.c_str(), mae / count, psnr / count);
    }
    return 0;
}
