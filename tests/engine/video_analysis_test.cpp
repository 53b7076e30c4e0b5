// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/video_analysis.h"

#include <set>

#include <QFile>
#include <gtest/gtest.h>

#include "engine/media/frame_io.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

namespace corvanta {
namespace {

using testing::RecordingReporter;
using testing::ScratchDir;

// Reports whatever figures a test wants and remembers which indices were read. Each frame is
// a 4x2 image whose first pixel holds the index, so the samples can be told apart.
class FakeSource final : public FrameSource {
public:
    // The count is a double so a case can report a fractional or negative figure such as 99.9 or
    // -7; `failing` lists the indices whose reads return false.
    FakeSource(double fps, double count, std::set<int> failing = {})
        : fps_(fps), count_(count), failing_(std::move(failing)) {}
    bool is_opened() const override { return opened; }
    double fps() const override { return fps_; }
    double frame_count() const override { return count_; }
    bool read_at(int index, cv::Mat& frame) override {
        // Recorded before the failure check, so `reads` holds failed attempts as well as good
        // ones, in call order.
        reads.push_back(index);
        // A failed read leaves `frame` untouched, so a caller that ignored the result would keep
        // the previous picture.
        if (failing_.count(index) != 0)
            return false;
        // The same buffer every time, as a real reader may do.
        buffer_.create(2, 4, CV_8UC3);
        // `create` keeps the existing allocation when size and type are unchanged, so the pixels
        // of the last read must be wiped here.
        buffer_.setTo(cv::Scalar::all(0));
        // The index is split over two 8-bit channels because one stops at 255: index 957 is stored
        // as 189 and 3, since 3 * 256 + 189 = 957. This holds up to 65535.
        buffer_.at<cv::Vec3b>(0, 0)[0] = static_cast<uchar>(index % 256);
        buffer_.at<cv::Vec3b>(0, 0)[1] = static_cast<uchar>(index / 256);
        // Assigning a Mat shares its pixels, so the next read changes this frame too. A caller
        // that wants to keep it has to clone it.
        frame = buffer_;
        return true;
    }

    bool opened = true;
    std::vector<int> reads;

private:
    double fps_;
    double count_;
    std::set<int> failing_;
    cv::Mat buffer_;
};

// Reverses the two-channel split made by `read_at`; it is meaningful only for samples that came
// from a FakeSource.
int index_of(const cv::Mat& sample) {
    const auto pixel = sample.at<cv::Vec3b>(0, 0);
    return pixel[0] + 256 * pixel[1];
}

std::vector<int> sample_indices(const VideoAnalysis& result) {
    std::vector<int> out;
    for (const auto& s : result.samples)
        out.push_back(index_of(s));
    return out;
}

// Builds an arithmetic run, so every(0, 33, 30) gives 0, 33, 66 and so on up to 957.
std::vector<int> every(int first, int step, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + i * step);
    return out;
}

struct SamplingCase {
    int count;
    std::vector<int> expected;  // the sample indices, in order
};

// The table pins the step as the count divided by 30 in whole numbers, at least 1, with at most 30
// samples. For 100 frames the step is 3 and the last sample is 87; for 59 it is still 1. A
// negative count is passed through as the frame count but causes no read.
TEST(VideoAnalysisTest, SamplingTableThroughFakeCapture) {
    const SamplingCase cases[] = {
        {-5, {}},
        {1, {0}},
        {29, every(0, 1, 29)},
        {30, every(0, 1, 30)},
        {59, every(0, 1, 30)},  // the walk stops half way: frames 30-58 are never shown
        {60, every(0, 2, 30)},
        {100, every(0, 3, 30)},  // frames 90-99 are never reached
        {1000, every(0, 33, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        FakeSource source(25.0, c.count);
        CancelToken cancel;
        const VideoAnalysis result = analyze_source(source, cancel);
        EXPECT_EQ(result.frame_count, c.count);
        EXPECT_EQ(sample_indices(result), c.expected);
        // One seek per sample, none beyond the last kept.
        EXPECT_EQ(source.reads, c.expected);
    }
}

// FakeSource hands out one shared buffer, so samples kept without a copy would all show the last
// index, giving 2, 2, 2 instead of 0, 1, 2.
TEST(VideoAnalysisTest, SamplesAreIndependentCopies) {
    FakeSource source(25.0, 3);
    CancelToken cancel;
    const VideoAnalysis result = analyze_source(source, cancel);
    ASSERT_EQ(result.samples.size(), 3u);
    EXPECT_NE(result.samples[0].data, result.samples[1].data);
    EXPECT_EQ(sample_indices(result), (std::vector<int>{0, 1, 2}));
}

// The count is cut to a whole number before the duration is worked out, so 99.9 gives 99 / 29.97.
// Only a zero rate is replaced by 30 here: -10 is reported as it is with duration 0, while a
// negative count does carry into a negative duration, -7 / 25 = -0.28.
TEST(VideoAnalysisTest, FiguresRateFallbackAndFractions) {
    struct Case {
        double fps, count;
        double want_fps;
        int want_count;
        double want_duration;
    };
    const Case cases[] = {
        {25.0, 250.0, 25.0, 250, 10.0},
        {0.0, 90.0, 30.0, 90, 3.0},  // no rate: 30, and the duration follows it
        {29.97, 99.9, 29.97, 99, 99 / 29.97},
        {-10.0, 50.0, -10.0, 50, 0.0},  // no positive rate, no duration
        {25.0, -7.0, 25.0, -7, -7 / 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        FakeSource source(c.fps, c.count);
        CancelToken cancel;
        const VideoAnalysis result = analyze_source(source, cancel);
        EXPECT_DOUBLE_EQ(result.fps, c.want_fps);
        EXPECT_EQ(result.frame_count, c.want_count);
        EXPECT_DOUBLE_EQ(result.duration, c.want_duration);
    }
}

// A failed index is dropped, not replaced by a neighbour, so with 0, 2 and 4 failing the first
// sample is 6. When no read succeeds the figures are still returned, with an empty sample list.
TEST(VideoAnalysisTest, FailedReadsAreSkippedAndTheWalkGoesOn) {
    FakeSource source(25.0, 60, {0, 2, 4});
    CancelToken cancel;
    const VideoAnalysis result = analyze_source(source, cancel);
    // Step 2 over 60 frames: 27 of the 30 even indices read well, and nothing beyond 58.
    EXPECT_EQ(result.samples.size(), 27u);
    EXPECT_EQ(index_of(result.samples.front()), 6);
    EXPECT_EQ(index_of(result.samples.back()), 58);

    FakeSource all_failing(25.0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const VideoAnalysis none = analyze_source(all_failing, cancel);
    EXPECT_EQ(none.frame_count, 10);
    EXPECT_TRUE(none.samples.empty());
}

class AnalyzeVideoTest : public ::testing::Test {
protected:
    // Creates an empty file, enough to pass the check that the path exists. Its content does not
    // matter because these tests inject their own frame source.
    void SetUp() override {
        existing_ = dir_.file(QStringLiteral("有 文件.mp4"));
        QFile file(existing_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FrameSourceFactory fake(double fps, double count, bool opened = true) {
        // Captures by value because the returned factory runs after `fake` has returned and its
        // parameters are gone.
        return [=](const QString&) {
            auto source = std::make_unique<FakeSource>(fps, count);
            source->opened = opened;
            return source;
        };
    }
    ScratchDir dir_;
    QString existing_;
    RecordingReporter reporter_;
    CancelToken cancel_;
};

// Here a count of zero is a failure, with one log line; the size check makes sure that a reason
// follows the prefix.
TEST_F(AnalyzeVideoTest, ZeroFramesEndsOnTheFailurePath) {
    const auto result = analyze_video(existing_, reporter_, cancel_, fake(25.0, 0.0));
    EXPECT_FALSE(result.has_value());
    ASSERT_EQ(reporter_.logs().size(), 1);
    EXPECT_TRUE(reporter_.logs().front().startsWith(QStringLiteral("❌ 分析失败: ")));
    EXPECT_GT(reporter_.logs().front().size(), QStringLiteral("❌ 分析失败: ").size());
}

// An empty or missing path is turned away before the factory is called and without any event,
// which the counter proves. A file that exists but does not open gets a log line of its own,
// without the analysis failure prefix.
TEST_F(AnalyzeVideoTest, EmptyMissingAndUnopenablePaths) {
    int opened = 0;
    auto counting = [&](const QString&) -> std::unique_ptr<FrameSource> {
        ++opened;
        return std::make_unique<FakeSource>(25.0, 10.0);
    };
    EXPECT_FALSE(analyze_video(QString(), reporter_, cancel_, counting).has_value());
    EXPECT_FALSE(analyze_video(dir_.file(QStringLiteral("无.mp4")), reporter_, cancel_, counting));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(reporter_.events().empty());

    EXPECT_FALSE(analyze_video(existing_, reporter_, cancel_, fake(25.0, 10.0, false)));
    EXPECT_EQ(reporter_.logs(), QStringList{QStringLiteral("❌ 无法打开视频文件")});
}

TEST_F(AnalyzeVideoTest, ReaderExceptionIsAnOrderlyFailure) {
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // returning void.
    auto throwing = [](const QString&) -> std::unique_ptr<FrameSource> { throw std::bad_alloc(); };
    EXPECT_FALSE(analyze_video(existing_, reporter_, cancel_, throwing));
    EXPECT_EQ(reporter_.logs(), QStringList{QStringLiteral("❌ 分析失败: 内存不足")});
}

// The file exists and the source is good, so the token alone ends the run; cancelling is not
// reported as a failure.
TEST_F(AnalyzeVideoTest, CancelledAnalysisIsSilent) {
    cancel_.cancel();
    EXPECT_FALSE(analyze_video(existing_, reporter_, cancel_, fake(25.0, 100.0)));
    EXPECT_TRUE(reporter_.events().empty());
}

// No factory is passed, so the default reader is used, on a name with a space and non-ASCII
// letters. Twelve frames are fewer than 30, so each one is sampled, and 12 / 25 = 0.48 s shows as
// 00:00.
TEST(VideoAnalysisRealClipTest, SamplesATinyClip) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    ScratchDir dir;
    const QString clip = testing::make_test_clip(dir, QStringLiteral("片 段.mp4"), 64, 48, 25, 12);
    RecordingReporter reporter;
    CancelToken cancel;
    const auto result = analyze_video(clip, reporter, cancel);
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(result->fps, 25.0);
    EXPECT_EQ(result->frame_count, 12);
    EXPECT_EQ(result->samples.size(), 12u);
    EXPECT_EQ(result->samples.front().size(), cv::Size(64, 48));
    EXPECT_EQ(video_info_text(result->fps, result->frame_count, result->duration),
              QStringLiteral("帧率: 25.00 FPS | 总帧数: 12 | 时长: 00:00"));
}

// Seconds are cut, not rounded, and negatives show as zero. The hours field appears from 3600 s
// and may grow past two digits: 3725.9 is 3600 + 2 * 60 + 5, so 01:02:05.
TEST(FormatDurationTest, Cases) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "00:00"},       {-3.0, "00:00"},      {0.4, "00:00"},
        {59.9, "00:59"},      {60.0, "01:00"},      {3599.99, "59:59"},
        {3600.0, "01:00:00"}, {3725.9, "01:02:05"}, {360000.0, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(format_duration(seconds), QString::fromUtf8(text)) << seconds;
    }
    EXPECT_EQ(video_info_text(30.0, 0, 0.0),
              QStringLiteral("帧率: 30.00 FPS | 总帧数: 0 | 时长: 00:00"));
}

// The samples are the frames they stand for: decoded on when they are close together; far
// apart, a key frame between the previous sample and the target (the exact frame when there is
// none), never one picture twice and never one after its target, whatever the distance between
// key frames (x264's 250 and a camera's 10 are both common).
TEST(VideoAnalysisTest, SamplesAreTheRightFramesNearAndFarApart) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clips";
    ScratchDir dir;
    // With 300 frames the step is 10 and each sample must be exact. With 1600 it is 53: a key
    // frame every 10 lies at most 9 before the target, and 52 is one less than the step.
    const struct {
        int frames, keyint;
        int most_before;  // how far before its target a sample may be
    } cases[] = {{300, 250, 0}, {1600, 10, 9}, {1600, 250, 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, key frame every " << c.keyint);
        const QString clip = dir.file(QStringLiteral("c%1_%2.mp4").arg(c.frames).arg(c.keyint));
        testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v",
                             QString::number(c.frames), "-c:v", "libx264", "-g",
                             QString::number(c.keyint), "-pix_fmt", "yuv420p", clip});
        std::vector<cv::Mat> every;
        FrameReader reader(clip);
        // `f` is one object reused for the whole loop, so each picture is cloned before the next
        // read. The list then maps a frame's index to its decoded picture.
        for (Frame f; reader.read(f);)
            every.push_back(f.clone());
        ASSERT_EQ(static_cast<int>(every.size()), c.frames);
        RecordingReporter reporter;
        const std::optional<VideoAnalysis> analysis = analyze_video(clip, reporter, {});
        ASSERT_TRUE(analysis);
        ASSERT_EQ(analysis->samples.size(), 30u);
        const int step = sample_plan(c.frames).step;
        int previous = -1;
        for (size_t i = 0; i < analysis->samples.size(); ++i) {
            SCOPED_TRACE(i);
            const int index = static_cast<int>(i) * step;
            // testsrc counts its frames on the picture, so each is unlike every other.
            int found = -1;
            // Searches back from the target and stops just after the previous match, so a repeated
            // or later picture is not found and fails the assertion below. A norm of 0 means that
            // every pixel is identical.
            for (int j = index; j > previous && found < 0; --j) {
                if (cv::norm(analysis->samples[i], every[static_cast<size_t>(j)], cv::NORM_INF) ==
                    0.0)
                    found = j;
            }
            ASSERT_GE(found, 0) << "no frame after the previous sample and up to " << index;
            EXPECT_LE(index - found, c.most_before) << found << " for " << index;
            // Keeps the frame actually found, not the target, since a sample may lie before its
            // target and the next one has to come after it.
            previous = found;
        }
    }
}

}  // namespace
}  // namespace corvanta
