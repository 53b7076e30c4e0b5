#include <iostream>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/video/scene_cut.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const QString kSize = QStringLiteral("160x120");

// A source of ffmpeg's for `frames` frames, starting at its own time zero.
QString shot(const QString& source, int frames) {
    return QStringLiteral("%1,trim=end_frame=%2,setpts=PTS-STARTPTS").arg(source).arg(frames);
}

// `first` for `frames` frames, then `second` for as many: one cut, after frame frames - 1.
QString two_shots(const QString& first, const QString& second, int frames) {
    return QStringLiteral("%1[a];%2[b];[a][b]concat=n=2:v=1[out0]")
        .arg(shot(first, frames), shot(second, frames));
}

QString make_clip(const ScratchDir& dir, const QString& name, const QString& graph, int frames) {
    const QString path = dir.file(name);
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph,
                QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                path});
    return path;
}

QString source(const char* filter) {
    return QStringLiteral("%1=s=%2:r=25").arg(QLatin1String(filter), kSize);
}

}  // namespace

// Compressed footage as the job meets it: cuts between unlike shots are found at the right
// pair, and fast pans, scrolls, zooms and shakes inside one shot are not taken for cuts.
TEST(SceneCut, FindsCutsButNotFastMotionInRealFootage) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    const QString big_fractal = QStringLiteral("mandelbrot=s=640x480:r=25:end_pts=1e9");
    const QString zoom =
        QStringLiteral(
            ",zoompan=z='pow(1.1,in)':d=1:s=%1:fps=25:x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)'")
            .arg(kSize);
    struct Case {
        QString name;
        QString graph;
        int cut_after;  // index of the pair's first frame; -1 for none
    };
    const std::vector<Case> cases{
        {QStringLiteral("testsrc2 → mandelbrot"),
         two_shots(source("testsrc2"), source("mandelbrot"), 12), 11},
        {QStringLiteral("smptebars → sierpinski"),
         two_shots(source("smptebars"), source("sierpinski"), 12), 11},
        {QStringLiteral("gradients → testsrc2"),
         two_shots(source("gradients"), source("testsrc2"), 12), 11},
        {QStringLiteral("mandelbrot → smptebars"),
         two_shots(source("mandelbrot"), source("smptebars"), 12), 11},
        {QStringLiteral("pan 25 px per frame"),
         QStringLiteral("mandelbrot=s=1280x240:r=25:end_pts=1e9,crop=160:120:x='n*25':y=60"), -1},
        {QStringLiteral("scroll 10 % per frame"),
         source("testsrc2") + QStringLiteral(",scroll=h=0.1"), -1},
        {QStringLiteral("zoom 1.1x per frame"), big_fractal + zoom, -1},
        {QStringLiteral("shake ±40 px"),
         big_fractal + QStringLiteral(",crop=160:120:x='240+40*sin(n*2.1)':y='180+30*cos(n*1.7)'"),
         -1},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const QString path = make_clip(dir, QStringLiteral("clip.mp4"), c.graph, 24);
        cv::VideoCapture capture(QFile::encodeName(path).toStdString());
        Frame previous;
        Frame current;
        ASSERT_TRUE(capture.read(previous)) << c.name.toStdString();
        std::vector<int> cuts;
        SceneChange strongest_motion;
        for (int i = 0; capture.read(current); ++i) {
            const SceneChange change = measure_scene_change(previous, current);
            if (is_scene_cut(change)) {
                cuts.push_back(i);
            } else {
                strongest_motion.grey_difference =
                    std::max(strongest_motion.grey_difference, change.grey_difference);
                strongest_motion.colour_distance =
                    std::max(strongest_motion.colour_distance, change.colour_distance);
            }
            previous = current.clone();
        }
        const std::vector<int> expected =
            c.cut_after < 0 ? std::vector<int>{} : std::vector<int>{c.cut_after};
        EXPECT_EQ(cuts, expected) << c.name.toStdString();
        // The margins behind the thresholds, for whoever tunes them next.
        std::cout << c.name.toStdString() << ": inside the shot up to grey "
                  << strongest_motion.grey_difference << ", colour "
                  << strongest_motion.colour_distance << "\n";
    }
}

TEST(SceneCut, InBetweenFramesSwitchShotsAtHalfTime) {
    const Frame a(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    const Frame b(4, 4, CV_8UC3, cv::Scalar(200, 100, 0));
    for (int k : {2, 4, 8, 14}) {
        const FrameSequence between = frames_across_cut(a, b, k);
        ASSERT_EQ(between.size(), static_cast<size_t>(k - 1));
        for (int j = 1; j < k; ++j) {
            const Frame& want = static_cast<double>(j) / k < 0.5 ? a : b;
            EXPECT_EQ(cv::norm(between[static_cast<size_t>(j - 1)], want, cv::NORM_INF), 0.0)
                << "k " << k << " j " << j;
        }
    }
    // Asked for any position, as a caller aiming at a frame rate does, it switches at the same
    // place.
    NullReporter quiet;
    const PairFrameMaker maker(a, b, 2, InterpolationMethod::Optical);
    ASSERT_TRUE(maker.cut());
    for (double t : {0.1, 0.49, 0.5, 0.8}) {
        EXPECT_EQ(cv::norm(maker.frame_at(t, quiet), t < 0.5 ? a : b, cv::NORM_INF), 0.0)
            << "t " << t;
    }
}

// Through the whole job into lossless pictures: at the cut no in-between frame mixes the two
// shots, and every other in-between frame is exactly the interpolation's, for both methods.
TEST(SceneCut, JobHoldsFramesAtTheCutAndInterpolatesInsideShots) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    constexpr int kShot = 4;
    const QString in =
        make_clip(dir, QStringLiteral("two shots.mp4"),
                  two_shots(source("testsrc2"), source("mandelbrot"), kShot), 2 * kShot);
    NullReporter quiet;
    const FrameSequence src = extract_frames(in, quiet).frames;
    ASSERT_EQ(src.size(), static_cast<size_t>(2 * kShot));
    constexpr int k = 4;

    for (const QString& method : {QStringLiteral("optical"), QStringLiteral("linear")}) {
        const QString folder = dir.file(QStringLiteral("帧 ") + method);
        ASSERT_TRUE(QDir().mkpath(folder));
        VideoJobSettings s;
        s.input_path = in;
        s.output_path = folder + QStringLiteral("/%03d.png");
        s.interpolation_factor = k;
        s.enhancement_level = 0;
        s.method = method;
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(s, reporter, CancelToken()).is_done());
        EXPECT_EQ(reporter.logs().filter(QStringLiteral("✂️")),
                  QStringList{QStringLiteral(
                      "✂️ 检测到 1 处场景切换，切换处不做插帧")});

        auto output = [&](size_t index) {
            const QString file = folder + QStringLiteral("/%1.png").arg(index, 3, 10, QChar(u'0'));
            return cv::imread(QFile::encodeName(file).toStdString());
        };
        for (size_t i = 0; i + 1 < src.size(); ++i) {
            const bool across_cut = i == kShot - 1;
            const FrameSequence want =
                across_cut ? frames_across_cut(src[i], src[i + 1], k)
                           : interpolate_pair(src[i], src[i + 1], k,
                                              interpolation_method_from(method), quiet);
            for (size_t j = 0; j < want.size(); ++j) {
                const Frame got = output(i * k + j + 1);
                ASSERT_FALSE(got.empty());
                EXPECT_EQ(cv::norm(got, want[j], cv::NORM_INF), 0.0)
                    << method.toStdString() << " pair " << i << " frame " << j;
            }
        }
    }
}
