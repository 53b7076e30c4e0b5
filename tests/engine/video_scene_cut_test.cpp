// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "engine/video/scene_cut.h"
#include "engine/video/video_job.h"
#include "support/interpolation_sequence.h"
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
// pair, and fast pans, scrolls, zooms and shakes inside one shot, and a fade from black, are not
// taken for cuts.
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
        // Its pairs change the grey frames by more than the cut threshold, every one alike.
        {QStringLiteral("pan 80 px per frame"),
         QStringLiteral("testsrc2=s=1920x720:r=30,crop=640:360:x='n*80':y=180,scale=%1").arg(kSize),
         -1},
        {QStringLiteral("fade in from black over 20 frames"),
         source("testsrc2") + QStringLiteral(",fade=in:0:20"), -1},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const QString path = make_clip(dir, QStringLiteral("clip.mp4"), c.graph, 24);
        cv::VideoCapture capture(QFile::encodeName(path).toStdString());
        Frame current;
        ASSERT_TRUE(capture.read(current)) << c.name.toStdString();
        // As the job judges them: each pair also against the motion before it.
        CutFinder finder(current);
        std::vector<int> cuts;
        SceneChange strongest_motion;
        for (int i = 0; capture.read(current); ++i) {
            if (finder.next(current)) {
                cuts.push_back(i);
            } else {
                const SceneChange& change = finder.last_change();
                strongest_motion.grey_difference =
                    std::max(strongest_motion.grey_difference, change.grey_difference);
                strongest_motion.colour_distance =
                    std::max(strongest_motion.colour_distance, change.colour_distance);
            }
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

namespace {

// A dark picture of 8-pixel blocks, each one of the same two greys (12 and 100, about half
// each), laid out by `seed` and moved right by `shift` pixels. Two seeds are two shots of the
// same colours in about the same amounts, so only the grey measure sees the cut. Shifted by a
// whole block, one shot moves as much as a cut changes it.
Frame dark_blocks(unsigned seed, int shift = 0) {
    cv::RNG rng(seed);
    cv::Mat blocks(16, 24, CV_8UC1);
    for (int y = 0; y < blocks.rows; ++y)
        for (int x = 0; x < blocks.cols; ++x)
            blocks.at<uchar>(y, x) = rng.uniform(0, 2) == 0 ? 12 : 100;
    cv::Mat grey;
    cv::resize(blocks, grey, {blocks.cols * 8, blocks.rows * 8}, 0, 0, cv::INTER_NEAREST);
    cv::Mat moved;
    cv::warpAffine(grey, moved, cv::Matx23d(1, 0, shift, 0, 1, 0), grey.size(), cv::INTER_NEAREST,
                   cv::BORDER_WRAP);
    Frame bgr;
    cv::cvtColor(moved(cv::Rect(0, 0, 160, 120)), bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

Frame flat(int level) {
    return Frame(120, 160, CV_8UC3, cv::Scalar::all(level));
}

Frame faded(const Frame& frame, double gain) {
    Frame out;
    frame.convertTo(out, -1, gain);
    return out;
}

}  // namespace

// Cuts the grey and colour measures alone miss, followed as the job follows a stream: into and
// out of a blank frame, and a sudden jump between shots of the same colours after calm motion;
// and what must stay motion: a fade, the same jump after motion as large, and the stream's first
// pair, which has no motion before it to compare with.
TEST(SceneCut, CutsBetweenLikeColouredShotsInAStream) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<int> cuts;  // indices of the pairs' first frames
    };
    std::vector<Frame> fade;
    for (int i = 0; i <= 24; ++i)
        fade.push_back(faded(dark_blocks(1), i / 24.0));
    const std::vector<Case> cases{
        {"black → dark picture", {flat(0), dark_blocks(1), dark_blocks(1, 1)}, {0}},
        {"dark picture → black", {dark_blocks(1), dark_blocks(1, 1), flat(0)}, {1}},
        {"flat dark grey → dark picture", {flat(56), dark_blocks(1)}, {0}},
        {"fade from black over 24 frames", fade, {}},
        {"same colours, cut after a calm pair",
         {dark_blocks(1), dark_blocks(1, 1), dark_blocks(2), dark_blocks(2, 1)},
         {1}},
        {"same colours, cut after a pair that moved as much",
         {dark_blocks(1), dark_blocks(1, 8), dark_blocks(2), dark_blocks(2, 1)},
         {}},
        // A shift by a whole block changes the grey frame as much as the cut does.
        {"same colours, moving a block a frame",
         {dark_blocks(1), dark_blocks(1, 8), dark_blocks(1, 16), dark_blocks(1, 24)},
         {}},
        // Animation drawn on threes: two still pairs between moves.
        {"same colours, moving a block every third frame",
         {dark_blocks(1), dark_blocks(1, 8), dark_blocks(1, 8), dark_blocks(1, 8),
          dark_blocks(1, 16), dark_blocks(1, 16), dark_blocks(1, 16), dark_blocks(1, 24)},
         {}},
        {"same colours, cut as the first pair", {dark_blocks(1), dark_blocks(2)}, {}},
    };
    for (const Case& c : cases) {
        CutFinder finder(c.frames.front());
        std::vector<int> cuts;
        for (size_t i = 1; i < c.frames.size(); ++i)
            if (finder.next(c.frames[i]))
                cuts.push_back(static_cast<int>(i) - 1);
        EXPECT_EQ(cuts, c.cuts) << c.name;
    }
    // The shots really are alike in colour and far apart in grey, or the table tests nothing.
    const SceneChange cut = measure_scene_change(dark_blocks(1), dark_blocks(2));
    EXPECT_LE(cut.colour_distance, kCutColourThreshold);
    EXPECT_GT(cut.grey_difference, kCutGreyThreshold);
    // A pair alone is judged without the jump rule, and the blank-frame rule needs no context.
    EXPECT_FALSE(is_scene_cut(dark_blocks(1), dark_blocks(2)));
    EXPECT_TRUE(is_scene_cut(flat(0), dark_blocks(1)));
}

TEST(SceneCut, InBetweenFramesHoldTheEarlierShotUntilTheLaterFrame) {
    const Frame a(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    const Frame b(4, 4, CV_8UC3, cv::Scalar(200, 100, 0));
    for (int k : {2, 4, 8, 14}) {
        const FrameSequence between = frames_across_cut(a, k);
        ASSERT_EQ(between.size(), static_cast<size_t>(k - 1));
        for (int j = 1; j < k; ++j) {
            // The earlier shot stays until the later one's own time, so the cut keeps its place
            // against the sound.
            EXPECT_EQ(cv::norm(between[static_cast<size_t>(j - 1)], a, cv::NORM_INF), 0.0)
                << "k " << k << " j " << j;
        }
    }
    // Asked for any position, as a caller aiming at a frame rate does, it switches at the same
    // place: the later frame itself.
    NullReporter quiet;
    const PairFrameMaker maker(a, b, 2, InterpolationMethod::Optical);
    ASSERT_TRUE(maker.cut());
    for (double t : {0.1, 0.49, 0.5, 0.8}) {
        EXPECT_EQ(cv::norm(maker.frame_at(t, quiet), a, cv::NORM_INF), 0.0) << "t " << t;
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
                across_cut ? frames_across_cut(src[i], k)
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

// Megamind.avi opens on one black frame before its first shot, and its shots are all dark, so
// the colour measure does not tell them from black. With every other frame kept and made again
// at x2, the frame between the black one and the picture is held black, not the flow's morph
// out of black.
TEST(SceneCut, StreamHoldsThePictureAfterABlackOpening) {
    const QString megamind = opencv_doc_file(QStringLiteral("Megamind.avi"));
    if (!have_ffmpeg() || !QFile::exists(megamind))
        GTEST_SKIP() << "needs ffmpeg and opencv-doc's Megamind.avi";
    ScratchDir dir;
    const QString kept = dir.file(QStringLiteral("kept.mkv"));
    run_ffmpeg({QStringLiteral("-i"), megamind, QStringLiteral("-vf"),
                QStringLiteral("select='not(mod(n,2))',setpts=N/FRAME_RATE/TB"),
                QStringLiteral("-frames:v"), QStringLiteral("3"), QStringLiteral("-c:v"),
                QStringLiteral("ffv1"), kept});
    RecordingReporter reporter;
    const FrameSequence frames = stream_doubled(kept, reporter);
    ASSERT_EQ(frames.size(), 5u);
    ASSERT_EQ(cv::norm(frames[0], cv::NORM_INF), 0.0) << "the clip no longer opens on black";
    // Held, not morphed out of black: black until the picture's own time.
    EXPECT_EQ(cv::norm(frames[1], cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(frames[2], cv::NORM_INF), 0.0);
    EXPECT_TRUE(reporter.has_log(scene_cut_summary_line(1)));
}
