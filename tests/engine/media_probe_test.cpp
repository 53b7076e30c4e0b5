// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/media_probe.h"

#include <QFile>
#include <gtest/gtest.h>

#include "engine/media/sync_check.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

// Feeds the parsers recorded text, so this test needs no ffmpeg, unlike the two below.
TEST(MediaProbe, ReadsRatesAndDurationsAsFfprobePrintsThem) {
    EXPECT_DOUBLE_EQ(parse_rate(QStringLiteral("24000/1001")).value(), 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(parse_rate(QStringLiteral("25")).value(), 25.0);
    // Each of these must give an empty result, not a number: dividing by a zero denominator would
    // yield infinity or NaN, and three parts make no ratio.
    for (const char* none : {"0/0", "N/A", "", "25/0", "1/2/3"})
        EXPECT_FALSE(parse_rate(QString::fromLatin1(none))) << none;

    // Recorded from ffprobe 5.1 on a clip made variable with setpts.
    const auto rates =
        parse_frame_rates(QStringLiteral("r_frame_rate=25/1\navg_frame_rate=500/21\n"));
    // 500/21 is about 23.81, well short of the nominal 25, so the pair counts as variable. In the
    // next check 24000/1001 is 23.976024 against 23.976, a gap of about one part in a million:
    // that is rounding, and must not count.
    ASSERT_TRUE(rates);
    EXPECT_TRUE(is_variable_rate(*rates));
    EXPECT_FALSE(is_variable_rate({24000.0 / 1001.0, 23.976}));
    // An average of 0/0 empties the whole result, so a caller never gets half a pair.
    EXPECT_FALSE(parse_frame_rates(QStringLiteral("r_frame_rate=25/1\navg_frame_rate=0/0\n")));

    const auto durations = parse_stream_durations(
        QStringLiteral("codec_type=video\nduration=1.001000\ncodec_type=audio\nduration=N/A\n"
                       "codec_type=audio\nduration=1.024000\n"));
    // The first audio stream says N/A, so the 1.024 must come from the second one: an unreadable
    // duration is passed over and does not spoil the result.
    ASSERT_TRUE(durations);
    EXPECT_DOUBLE_EQ(durations->video, 1.001);
    EXPECT_DOUBLE_EQ(durations->audio, 1.024);
    // With no audio duration there is nothing to compare, so the result is empty even though the
    // video's is known.
    EXPECT_FALSE(parse_stream_durations(QStringLiteral("codec_type=video\nduration=1.0\n")));
}

namespace {

VideoJobSettings job(const QString& in, const QString& out, int factor) {
    VideoJobSettings s;
    s.input_path = in;
    s.output_path = out;
    s.interpolation_factor = factor;
    s.enhancement_level = 0;
    s.method = QStringLiteral("linear");
    return s;
}

}  // namespace

// 24000/1001 at ×4: the output runs at 4 × 23.976 and, once merged, its audio and video end
// together.
TEST(MediaProbe, NtscSourceAtTimesFourKeepsRateAndSync) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString in =
        make_test_clip(dir, QStringLiteral("ntsc.mp4"), 64, 48, 24000.0 / 1001.0, 48, "aac");
    const QString out = dir.file(QStringLiteral("结果 out.mp4"));
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(job(in, out, 4), reporter, CancelToken()).is_done());
    // Checked first because the duration check at the end needs an audio stream in the output.
    ASSERT_TRUE(reporter.has_log(QStringLiteral("🎵 音频已成功合并到视频中")));
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ 音视频时长不一致")));

    // An unreadable rate becomes 0.0 and fails the comparison below, where reading an empty
    // optional would throw.
    const double rate =
        parse_rate(probe_value(out, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")))
            .value_or(0.0);
    // The tolerance is about 0.00096. The exact rate, 96000/1001 = 95.904096, passes; one rounded
    // to 96 would miss by 0.096.
    EXPECT_NEAR(rate, 95.904, 95.904 * 1e-5);
    const auto durations = probe_stream_durations(out, CancelToken(), 5000ms);
    ASSERT_TRUE(durations);
    // One source frame, about 41.7 ms, is the most the two ends may differ.
    EXPECT_NEAR(durations->video, durations->audio, 1001.0 / 24000.0);
}

// A file whose audio runs a second past its picture is reported with both durations.
TEST(MediaProbe, AudioLongerThanVideoIsReported) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("长音频 long audio.mp4"));
    // Two generated inputs, one second of picture and two of sound. Nothing tells ffmpeg to stop
    // at the shorter one, so the sound runs on.
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=64x48:r=25:d=1"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=2"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                QStringLiteral("aac"), path});
    RecordingReporter reporter;
    check_merged_sync(path, 25.0, reporter);
    const QStringList lines = reporter.logs();
    ASSERT_EQ(lines.size(), 1);
    // The audio figure is matched only up to "2." because AAC is coded in whole blocks of samples,
    // so its length need not be exactly two seconds.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("⚠️ 音视频时长不一致: 视频 1.000 秒，音频 2.")))
        << lines[0].toStdString();
}
