// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include <QDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/video/output_timeline.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

// Videos made at a frame rate of their own rather than a multiple of the source's: where each
// output frame sits in time, how long the result lasts against its sound, and slow motion.
namespace corvanta {
namespace {

using testing::ScratchDir;

constexpr double kNtscFilm = 24000.0 / 1001.0;

TEST(OutputTimeline, PlacesEachOutputFrameAtItsOwnTime) {
    struct Case {
        const char* what;
        OutputTimeline timeline;
        int source_frames;
        int size;                                // frames_for(source_frames)
        std::vector<std::vector<double>> pairs;  // pair_times(0), pair_times(1), …
        int tail;                                // tail_frames(pairs.size())
    };
    const Case cases[] = {
        {"a multiple: j/k exactly, the last frame once",
         OutputTimeline::multiple(4),
         3,
         9,
         {{0.0, 0.25, 0.5, 0.75}, {0.0, 0.25, 0.5, 0.75}},
         1},
        // 60000/1001 from 24000/1001 is 2.5 frames a source frame, with the positions computed
        // in floating point: the source frames must come out as t = 0, not a hair past it.
        {"two and a half times, NTSC film to NTSC 60",
         OutputTimeline::rate(kNtscFilm, 60000.0 / 1001.0),
         4,
         10,
         {{0.0, 0.4, 0.8}, {0.2, 0.6}, {0.0, 0.4, 0.8}},
         2},
        {"fewer frames than the source: frames dropped, the rest at their times",
         OutputTimeline::rate(30.0, 12.0),
         5,
         2,
         {{0.0}, {}, {0.5}, {}},
         0},
        {"past the last source frame: held, so the video lasts n / rate",
         OutputTimeline::rate(10.0, 25.0),
         2,
         5,
         {{0.0, 0.4, 0.8}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.timeline.frames_for(c.source_frames), c.size);
        int total = 0;
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<double> times = c.timeline.pair_times(static_cast<int>(i));
            ASSERT_EQ(times.size(), c.pairs[i].size());
            for (size_t j = 0; j < times.size(); ++j)
                EXPECT_NEAR(times[j], c.pairs[i][j], 1e-9);
            EXPECT_EQ(c.timeline.frames_before(static_cast<int>(i)), total);
            total += static_cast<int>(times.size());
        }
        EXPECT_EQ(c.timeline.tail_frames(static_cast<int>(c.pairs.size())), c.tail);
        EXPECT_EQ(total + c.tail, c.size);
    }
}

// The multiples' positions must stay bit for bit j/k: the frames they make are compared with
// the whole-sequence path byte for byte elsewhere.
TEST(OutputTimeline, MultiplesAskForExactlyJOverK) {
    for (const int k : {2, 4, 8, 14}) {
        const std::vector<double> times = OutputTimeline::multiple(k).pair_times(3);
        ASSERT_EQ(times.size(), static_cast<size_t>(k));
        for (int j = 0; j < k; ++j)
            EXPECT_EQ(times[static_cast<size_t>(j)], static_cast<double>(j) / k);
    }
}

using CliRun = testing::ProgramRun;

CliRun run_cli(const QStringList& args) {
    return testing::run_program(QStringLiteral(CORVANTA_CLI), args);
}

double probe_duration(const QString& path, const QString& stream) {
    return testing::probe_value(path, stream, QStringLiteral("duration")).toDouble();
}

class TargetRateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
    }
    // 48 frames of NTSC film (2.002 s) with a tone as long as the picture.
    QString film_clip() {
        const QString path = dir_.file(QStringLiteral("film.mp4"));
        testing::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc2=size=192x108:rate=24000/1001"),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=440:sample_rate=48000"),
                             QStringLiteral("-t"), QStringLiteral("2.002"), QStringLiteral("-c:v"),
                             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                             QStringLiteral("aac"), path});
        return path;
    }
    ScratchDir dir_;
};

TEST_F(TargetRateTest, SixtyFromNtscFilmHasTheFramesOfItsLengthAndItsSound) {
    const QString clip = film_clip();
    const QString out = dir_.file(QStringLiteral("sixty.mp4"));
    const CliRun run =
        run_cli({QStringLiteral("video"), clip, out, QStringLiteral("--fps"), QStringLiteral("60"),
                 QStringLiteral("--level"), QStringLiteral("0")});
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString();

    EXPECT_EQ(testing::probe_value(out, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")),
              QStringLiteral("60/1"));
    // 48 frames of 1001/24000 s last 2.002 s: 120.12 frames at 60.
    const int frames = testing::probe_frame_count(out);
    EXPECT_NEAR(frames, 48 * 60 / kNtscFilm, 1.0);
    ASSERT_TRUE(testing::has_audio_stream(out));
    // Within one source frame, the job's own sync check: the AAC encoder pads its last
    // packet to 1024 samples (21 ms), more than one output frame at 60.
    const double video = probe_duration(out, QStringLiteral("v:0"));
    EXPECT_NEAR(video, frames / 60.0, 1e-3);
    EXPECT_NEAR(probe_duration(out, QStringLiteral("a:0")), video, 1.0 / kNtscFilm);
    EXPECT_FALSE(run.out.contains(QStringLiteral("音视频时长不一致"))) << run.out.toStdString();
}

TEST_F(TargetRateTest, SlowMotionKeepsTheRateAndDropsTheSoundSayingSo) {
    const QString clip = film_clip();
    const QString out = dir_.file(QStringLiteral("slow.mp4"));
    const CliRun run =
        run_cli({QStringLiteral("video"), clip, out, QStringLiteral("--slowmo"),
                 QStringLiteral("3"), QStringLiteral("--level"), QStringLiteral("0")});
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString();
    const QStringList rate =
        testing::probe_value(out, QStringLiteral("v:0"), QStringLiteral("r_frame_rate"))
            .split(u'/');
    ASSERT_EQ(rate.size(), 2);
    // The writer stores its own fraction for the rate (2997/125), equal to 1e-4 FPS.
    EXPECT_NEAR(rate[0].toDouble() / rate[1].toDouble(), kNtscFilm, 1e-4);
    EXPECT_EQ(testing::probe_frame_count(out), 47 * 3 + 1);
    EXPECT_FALSE(testing::has_audio_stream(out));
    EXPECT_TRUE(run.out.contains(QStringLiteral("🎵 慢动作视频不保留音频")))
        << run.out.toStdString();
}

// A white square crossing a black frame at 12 pixels a source frame, written losslessly. Each
// output frame's square must stand where the square was at that frame's own time: the nearest
// of a fixed multiple (x4: t = 0.5 for 0.4) would miss it by more than a pixel.
class MovingSquareTest : public ::testing::TestWithParam<const char*> {};

constexpr int kSquareFrames = 24;
constexpr double kSquareSpeed = 12.0;  // pixels a source frame
constexpr double kSquareStart = 10.0;
constexpr int kSquareSide = 16;

QString make_square_clip(const ScratchDir& dir) {
    const QString frames = dir.file(QStringLiteral("square"));
    EXPECT_TRUE(QDir().mkpath(frames));
    for (int i = 0; i < kSquareFrames; ++i) {
        cv::Mat frame(120, 320, CV_8UC3, cv::Scalar::all(0));
        const int x = static_cast<int>(kSquareStart + kSquareSpeed * i);
        frame(cv::Rect(x, 50, kSquareSide, kSquareSide)).setTo(cv::Scalar::all(255));
        cv::imwrite(
            QStringLiteral("%1/%2.png").arg(frames).arg(i, 3, 10, QLatin1Char('0')).toStdString(),
            frame);
    }
    const QString clip = dir.file(QStringLiteral("square.mkv"));
    testing::run_ffmpeg({QStringLiteral("-framerate"), QStringLiteral("24000/1001"),
                         QStringLiteral("-i"), frames + QStringLiteral("/%03d.png"),
                         QStringLiteral("-c:v"), QStringLiteral("ffv1"), clip});
    return clip;
}

// The brightness-weighted centre of the frame's columns: a cross-fade of two squares has its
// centre between them in the fade's proportion, a square moved along the motion has it on
// its path.
double centre_x(const cv::Mat& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    const cv::Moments m = cv::moments(grey);
    return m.m00 > 0 ? m.m10 / m.m00 : -1.0;
}

TEST_P(MovingSquareTest, EachFrameShowsTheSquareAtItsExactTime) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    ScratchDir dir;
    VideoJobSettings settings;
    settings.input_path = make_square_clip(dir);
    const QString folder = dir.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    settings.output_path = folder + QStringLiteral("/%06d.png");
    settings.enhancement_level = 0;
    settings.method = QString::fromLatin1(GetParam());
    settings.target_fps = 60.0;
    testing::RecordingReporter reporter;
    CancelToken cancel;
    const JobOutcome outcome = process_video(settings, reporter, cancel);
    ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();

    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_NEAR(static_cast<double>(files.size()), kSquareFrames * 60.0 / kNtscFilm, 1.0);
    const double half = (kSquareSide - 1) / 2.0;
    for (int m = 0; m < files.size(); ++m) {
        const cv::Mat frame =
            cv::imread((folder + u'/' + files[m]).toStdString(), cv::IMREAD_COLOR);
        const double p = std::min(m * kNtscFilm / 60.0, kSquareFrames - 1.0);
        EXPECT_NEAR(centre_x(frame), kSquareStart + kSquareSpeed * p + half, 1.0)
            << "output frame " << m << " at source position " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(BothMethods, MovingSquareTest, ::testing::Values("linear", "optical"),
                         [](const auto& param_info) { return std::string(param_info.param); });

}  // namespace
}  // namespace corvanta
