// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks share to make and read their clips: the real ffmpeg, which ends the
// benchmark when it fails (a figure on a clip that was not made means nothing), the engine's
// reader, raw B, G, R frames as ffmpeg writes them, and the plain flow-based reference that
// every interpolation figure is compared with.

#include <cstdio>
#include <cstdlib>

#include <QFile>
#include <QStringList>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "engine/media/frame_io.h"
#include "engine/platform/process.h"
#include "engine/video/interpolation/pair_motion.h"  // grey_of

namespace corvanta::bench {

inline void ffmpeg(const QStringList& args) {
    const ProcessResult r = run_process(
        QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    if (!r.succeeded()) {
        std::fprintf(stderr, "ffmpeg %s failed: %s\n", qPrintable(args.join(u' ')),
                     qPrintable(r.std_err + r.error));
        std::exit(1);
    }
}

inline FrameSequence read_all(const QString& path) {
    FrameReader reader(path);
    FrameSequence frames;
    Frame f;
    while (reader.read(f))
        frames.push_back(f.clone());
    return frames;
}

// Raw B, G, R frames of a known size, as ffmpeg writes them with -f rawvideo -pix_fmt bgr24.
inline FrameSequence read_raw(const QString& path, cv::Size size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 bytes = static_cast<qint64>(size.area()) * 3;
    FrameSequence frames;
    for (;;) {
        Frame f(size, CV_8UC3);
        if (file.read(reinterpret_cast<char*>(f.data), bytes) != bytes)
            break;
        frames.push_back(f);
    }
    return frames;
}

// The baseline: DIS (medium preset, its own defaults) at full resolution both ways, the first
// frame sampled back along the forward flow by t, the second along the backward flow by 1 − t,
// blended by t. What a plain flow-based interpolator does, with nothing on top.
inline Frame plain_dis(const Frame& a, const Frame& b, double t) {
    const cv::Mat ga = interp::grey_of(a);
    const cv::Mat gb = interp::grey_of(b);
    const cv::Ptr<cv::DISOpticalFlow> dis =
        cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    cv::Mat forward;
    cv::Mat backward;
    dis->calc(ga, gb, forward);
    dis->calc(gb, ga, backward);
    const auto tf = static_cast<float>(t);
    cv::Mat map0(a.size(), CV_32FC2);
    cv::Mat map1(a.size(), CV_32FC2);
    for (int y = 0; y < a.rows; ++y) {
        const auto* f = forward.ptr<cv::Vec2f>(y);
        const auto* g = backward.ptr<cv::Vec2f>(y);
        auto* m0 = map0.ptr<cv::Vec2f>(y);
        auto* m1 = map1.ptr<cv::Vec2f>(y);
        for (int x = 0; x < a.cols; ++x) {
            const cv::Vec2f p(static_cast<float>(x), static_cast<float>(y));
            m0[x] = p - tf * f[x];
            m1[x] = p - (1.0f - tf) * g[x];
        }
    }
    Frame w0;
    Frame w1;
    cv::remap(a, w0, map0, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(b, w1, map1, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    Frame out;
    cv::addWeighted(w0, 1.0 - t, w1, t, 0.0, out);
    return out;
}

}  // namespace corvanta::bench
