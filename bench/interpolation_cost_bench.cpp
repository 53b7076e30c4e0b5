// SPDX-License-Identifier: GPL-3.0-or-later
// What one pair costs by its content: the motion of the pair and its in-between frame at
// t = 1/2, wall and CPU time per pair, for a plain pan over a real photo and for the content
// that used to make a pair expensive (a flash or a lighting change over half the picture, a
// lighting change over all of it, heavy noise, a fast pan, glitches over a fifth of the
// picture, two unrelated pictures), at 720p and 1080p, each against the plain pan of its size.
// The plain full-resolution DIS warp-and-blend runs beside them as the reference. Run it
// pinned to two cores and on all of them:
//
//   taskset -c 0,1 interpolation_cost_bench [REPEATS]     (default 5; the median counts)
//   interpolation_cost_bench [REPEATS]
//
// Needs the opencv-doc package (its photo aloeL.jpg).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "cpu_time.h"
#include "bench_media.h"
#include "engine/video/interpolation/in_between.h"
#include "engine/video/interpolation/pair_motion.h"

using namespace corvanta;

namespace {

// The photo scaled up so that a window of `size` can pan across it.
cv::Mat backdrop(cv::Size size) {
    const cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/aloeL.jpg");
    if (photo.empty()) {
        std::fprintf(stderr, "needs opencv-doc's aloeL.jpg\n");
        std::exit(1);
    }
    const double scale = std::max(static_cast<double>(size.width + 400) / photo.cols,
                                  static_cast<double>(size.height + 100) / photo.rows);
    cv::Mat out;
    cv::resize(photo, out, {}, scale, scale, cv::INTER_CUBIC);
    return out;
}

Frame window(const cv::Mat& back, cv::Size size, int x) {
    return back(cv::Rect(x, 40, size.width, size.height)).clone();
}

// A white veil over the left `share` of the picture.
Frame veiled(const Frame& f, double share) {
    Frame out = f.clone();
    const cv::Rect part(0, 0, static_cast<int>(f.cols * share), f.rows);
    cv::Mat white(part.size(), f.type(), cv::Scalar::all(255));
    cv::addWeighted(out(part), 0.55, white, 0.45, 0.0, out(part));
    return out;
}

Frame noisy(const Frame& f, double sigma, int seed) {
    cv::Mat noise(f.size(), CV_16SC3);
    cv::theRNG().state = static_cast<uint64_t>(seed);
    cv::randn(noise, 0.0, sigma);
    cv::Mat out;
    f.convertTo(out, CV_16SC3);
    out += noise;
    out.convertTo(out, CV_8UC3);
    return out;
}

// Blocks of another part of the photo over a fifth of the picture, as a damaged frame shows.
Frame glitched(const Frame& f, const cv::Mat& back) {
    Frame out = f.clone();
    cv::RNG rng(7);
    const cv::Size block(64, 16);
    const int count = f.cols * f.rows / 5 / block.area();
    for (int i = 0; i < count; ++i) {
        const cv::Point at(rng.uniform(0, f.cols - block.width),
                           rng.uniform(0, f.rows - block.height));
        const cv::Point from(rng.uniform(0, back.cols - block.width),
                             rng.uniform(0, back.rows - block.height));
        back(cv::Rect(from, block)).copyTo(out(cv::Rect(at, block)));
    }
    return out;
}

struct Pair {
    std::string name;
    Frame a;
    Frame b;
};

std::vector<Pair> pairs_of(cv::Size size) {
    const cv::Mat back = backdrop(size);
    const Frame a = window(back, size, 100);
    const Frame b = window(back, size, 108);
    Frame brighter;
    b.convertTo(brighter, -1, 1.3, 25.0);
    Frame other;
    cv::flip(window(back, size, 300), other, -1);
    return {
        {"plain pan, 8 px", a, b},
        {"flash over 55 %", a, veiled(b, 0.55)},
        {"lighting change over 40 %", a, veiled(b, 0.40)},
        {"lighting change over all", a, brighter},
        {"heavy noise (sigma 25)", noisy(a, 25.0, 1), noisy(b, 25.0, 2)},
        {"fast pan, 160 px", a, window(back, size, 260)},
        {"glitches over a fifth", a, glitched(b, back)},
        {"two unrelated pictures", a, other},
    };
}

// The plain reference: DIS both ways at full resolution, warp and blend, halfway.
Frame plain_dis(const Frame& a, const Frame& b) {
    return corvanta::bench::plain_dis(a, b, 0.5);
}

struct Time {
    double wall = 0.0;
    double cpu = 0.0;
};

// The median wall time of `repeats` runs, with the CPU time of that run.
Time median_of(int repeats, const std::function<void()>& run) {
    std::vector<Time> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpu_seconds(RUSAGE_SELF);
        run();
        times.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
             cpu_seconds(RUSAGE_SELF) - cpu});
    }
    std::sort(times.begin(), times.end(),
              [](const Time& x, const Time& y) { return x.wall < y.wall; });
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf(
        "| size | content | ours ms wall / CPU | × plain pan (wall / CPU) | "
        "plain DIS ms wall / CPU |\n|---|---|---|---|---|\n");
    for (const cv::Size size : {cv::Size(1280, 720), cv::Size(1920, 1080)}) {
        Time plain;
        for (const Pair& p : pairs_of(size)) {
            const Time ours = median_of(repeats, [&] {
                const interp::PairMotion motion = interp::estimate_motion(p.a, p.b);
                (void)interp::motion_frame(p.a, p.b, motion, 0.5);
            });
            if (plain.wall == 0.0)
                plain = ours;
            const Time reference = median_of(repeats, [&] { (void)plain_dis(p.a, p.b); });
            std::printf("| %dx%d | %s | %.0f / %.0f | %.2f / %.2f | %.0f / %.0f |\n", size.width,
                        size.height, p.name.c_str(), ours.wall * 1e3, ours.cpu * 1e3,
                        ours.wall / plain.wall, ours.cpu / plain.cpu, reference.wall * 1e3,
                        reference.cpu * 1e3);
            std::fflush(stdout);
        }
    }
    return 0;
}
