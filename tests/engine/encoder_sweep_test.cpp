// SPDX-License-Identifier: GPL-3.0-or-later
// Every encoder the user can choose, over the frame sizes sources come in, and an encoder that
// stops taking frames: none may crash, hang or outlive a stop.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "engine/core/failure.h"
#include "engine/media/encoder_limits.h"
#include "engine/media/encoder_watchdog.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

// An encoder call that never returns until released, as SVT-AV1's did.
struct Stall {
    std::atomic<bool> release{false};
    void operator()() const {
        while (!release.load())
            std::this_thread::sleep_for(5ms);
    }
};

}  // namespace

TEST(EncoderWatchdog, AStalledCallBecomesAFailureNamingTheEncoderAndAStopEndsTheWait) {
    // Calls that end, with or without a failure of their own, pass straight through.
    {
        EncoderWatchdog dog("libx264", 2s, 1s);
        int calls = 0;
        for (int i = 0; i < 100; ++i)
            dog.run([&] { ++calls; });
        EXPECT_EQ(calls, 100);
        EXPECT_THROW(dog.run([] { throw Failure(QStringLiteral("视频编码失败")); }), Failure);
        EXPECT_FALSE(dog.abandoned());
    }
    // A call that beats goes on past the patience: a long drain is not a stall.
    {
        EncoderWatchdog dog("libx265", 300ms, 1s);
        EXPECT_NO_THROW(dog.run([&] {
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_for(100ms);
                dog.beat();
            }
        }));
    }
    auto stall = std::make_shared<Stall>();
    // Silence past the patience: a failure that names the encoder, in the patience's time.
    {
        EncoderWatchdog dog("libsvtav1", 400ms, 1s);
        QElapsedTimer clock;
        clock.start();
        try {
            dog.run([stall] { (*stall)(); });
            ADD_FAILURE() << "a stalled call returned";
        } catch (const Failure& f) {
            EXPECT_EQ(f.text(), encoder_stalled_text("libsvtav1", 400ms));
            EXPECT_TRUE(f.text().contains(QStringLiteral("libsvtav1")));
        }
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_TRUE(dog.abandoned());
        // Given up once, it takes no more calls into the same encoder.
        EXPECT_THROW(dog.run([] {}), Failure);
    }
    // A stop ends the wait within the grace, however patient the watchdog.
    {
        EncoderWatchdog dog("libsvtav1", 1h, 300ms);
        CancelToken cancel;
        dog.watch(&cancel);
        std::thread stopper([&] {
            std::this_thread::sleep_for(200ms);
            cancel.cancel();
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(dog.run([stall] { (*stall)(); }), Cancelled);
        EXPECT_LT(clock.elapsed(), 3000);
        stopper.join();
    }
    // A stopped job whose call comes back within the grace simply goes on to its own check.
    {
        EncoderWatchdog dog("libx264", 1h, 2s);
        CancelToken cancel;
        cancel.cancel();
        dog.watch(&cancel);
        EXPECT_NO_THROW(dog.run([] { std::this_thread::sleep_for(100ms); }));
        EXPECT_FALSE(dog.abandoned());
    }
    // What a given-up call touches is freed once the call is over, not before.
    {
        auto late = std::make_shared<Stall>();
        auto dog = std::make_unique<EncoderWatchdog>("libsvtav1", 1h, 100ms);
        CancelToken cancel;
        cancel.cancel();
        dog->watch(&cancel);
        EXPECT_THROW(dog->run([late] { (*late)(); }), Cancelled);
        std::atomic<bool> freed{false};
        EncoderWatchdog* raw = dog.release();
        raw->release_when_done([raw, &freed] {
            delete raw;
            freed = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(freed.load());
        late->release = true;
        for (int i = 0; i < 200 && !freed.load(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(freed.load());
    }
    stall->release = true;  // the abandoned threads end now
}

// Each encoder at sizes from the smallest a pixel format allows to 4K, odd and even, from 8- and
// 10-bit sources: a file of the right frame count at the size the encoder can hold (an odd side
// cropped only where the encoder's 4:2:0 needs it, and said with the encoder's name), or a
// refusal with a reason, never a crash.
TEST(EncoderSweep, EveryEncoderAtEverySizeEndsInAFileOrAReason) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    struct Size {
        int width, height;
        bool ten_bits;
    };
    const Size sizes[] = {{2, 2, false},      {3, 3, false},      {17, 9, true},
                          {64, 48, false},    {641, 359, false},  {640, 480, true},
                          {1280, 720, false}, {1920, 1080, true}, {3840, 2160, false}};
    struct Codec {
        VideoCodec codec;
        const char* extension;
        bool even_width, even_height;  // where its pixel format halves the chroma
        bool always_deep;              // ProRes is 10 bits whatever the source
    };
    const Codec codecs[] = {{VideoCodec::H264, "mp4", true, true, false},
                            {VideoCodec::H265, "mp4", true, true, false},
                            {VideoCodec::AV1, "mkv", true, true, false},
                            {VideoCodec::ProRes, "mov", true, false, true},
                            {VideoCodec::FFV1, "mkv", false, false, false}};
    for (const Size& size : sizes) {
        const QString name = QStringLiteral("in_%1x%2_%3.mkv")
                                 .arg(size.width)
                                 .arg(size.height)
                                 .arg(size.ten_bits ? 10 : 8);
        const QString source = dir.file(name);
        run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    // testsrc2 rounds odd sizes to even; the scaler gives the exact size.
                    QStringLiteral("testsrc2=size=64x64:rate=25,scale=%1:%2")
                        .arg(size.width)
                        .arg(size.height),
                    QStringLiteral("-frames:v"), QStringLiteral("2"), QStringLiteral("-c:v"),
                    QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"),
                    size.ten_bits ? QStringLiteral("yuv420p10le") : QStringLiteral("yuv420p"),
                    source});
        for (const Codec& c : codecs) {
            const QString out = dir.file(QStringLiteral("%1_%2.%3")
                                             .arg(name.chopped(4), video_codec_name(c.codec),
                                                  QString::fromLatin1(c.extension)));
            SCOPED_TRACE(out.toStdString());
            VideoJobSettings s = small_video_job(source, out, 2, c.codec);
            RecordingReporter reporter;
            const JobOutcome outcome = process_video(s, reporter, {});
            const int width_out = c.even_width ? size.width & ~1 : size.width;
            const int height_out = c.even_height ? size.height & ~1 : size.height;
            const EncoderLimits limits = encoder_limits(c.codec);
            if (size.width / 2 * 2 < limits.min_width || size.height / 2 * 2 < limits.min_height) {
                // Refused before anything is read, with the limit and the encoders that take it.
                ASSERT_TRUE(outcome.is_failed());
                EXPECT_EQ(outcome.error,
                          check_encoder_limits(c.codec, {size.width, size.height}, 50));
                EXPECT_TRUE(outcome.error.contains(
                    QStringLiteral("至少要 %1×%2").arg(limits.min_width).arg(limits.min_height)));
                EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("📦 正在提取视频帧")));
                continue;
            }
            ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
            EXPECT_EQ(probe_frame_count(out), 3);
            const int width =
                probe_value(out, QStringLiteral("v:0"), QStringLiteral("width")).toInt();
            const int height =
                probe_value(out, QStringLiteral("v:0"), QStringLiteral("height")).toInt();
            EXPECT_EQ(width, width_out);
            EXPECT_EQ(height, height_out);
            const QString pix = probe_value(out, QStringLiteral("v:0"), QStringLiteral("pix_fmt"));
            EXPECT_EQ(pix.contains(QStringLiteral("10")), size.ten_bits || c.always_deep)
                << pix.toStdString();
            const bool cropped = width != size.width || height != size.height;
            const QStringList crop_lines = reporter.logs().filter(QStringLiteral("裁去"));
            EXPECT_EQ(!crop_lines.isEmpty(), cropped);
            for (const QString& line : crop_lines)
                EXPECT_TRUE(line.contains(video_codec_label(c.codec))) << line.toStdString();
        }
    }
}

// A stop ends a job within a few seconds whatever encoder it writes with, its slowest preset
// included, and leaves no output behind.
TEST(EncoderWatchdog, AStopEndsAJobWithinSecondsWhateverTheEncoder) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("in.mp4"), 1280, 720, 25, 60);
    struct Case {
        VideoCodec codec;
        const char* output;
        const char* preset;
    };
    for (const Case& c :
         {Case{VideoCodec::AV1, "a.mkv", "0"}, Case{VideoCodec::H265, "h.mp4", "veryslow"},
          Case{VideoCodec::ProRes, "p.mov", "hq"}}) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QString::fromLatin1(c.output));
        VideoJobSettings s;
        s.input_path = source;
        s.output_path = out;
        s.interpolation_factor = 2;
        s.enhancement_level = 0;
        s.encoder.codec = c.codec;
        s.encoder.preset = QString::fromLatin1(c.preset);
        RecordingReporter reporter;
        CancelToken cancel;
        std::optional<JobOutcome> outcome;
        std::thread worker([&] { outcome = process_video(s, reporter, cancel); });
        QElapsedTimer waited;
        waited.start();
        while (!reporter.statuses().filter(QStringLiteral("💾 保存视频中...")).size() &&
               waited.elapsed() < 60000)
            std::this_thread::sleep_for(20ms);
        QElapsedTimer clock;
        clock.start();
        cancel.cancel();
        worker.join();
        EXPECT_LT(clock.elapsed(), 5000);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->is_stopped());
        EXPECT_FALSE(QFile::exists(out));
    }
}
