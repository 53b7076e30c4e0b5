// SPDX-License-Identifier: GPL-3.0-or-later
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "engine/convert/convert_job.h"
#include "support/fake_program.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::RecordingReporter;
using corvanta::testing::ScratchDir;
namespace fx = corvanta::testing;
using corvanta::testing::FakeFfmpeg;

namespace {

// The output item of our command line, as the script sees it: the last "file:" argument.
const QByteArray kFindOutput =
    "out=''; for a in \"$@\"; do case \"$a\" in file:*) out=\"${a#file:}\";; esac; done\n";

// Hidden files are listed too, so an interim file left beside the output changes the count or the
// list that a test compares.
QStringList files_in(const ScratchDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test gets a fresh fixture with its own folder, clip, reporter and token. The tests change
// `input`, `output` or `stall` first and then call run(), which reads them at that moment.
class ConvertWithFfmpeg : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the tests can count on
    // having a clip.
    void SetUp() override {
        if (!fx::have_ffmpeg())
            GTEST_SKIP() << "no ffmpeg";
        // Twenty frames at 25 a second make 0.8 seconds of video with sound. The name mixes
        // Chinese, a space and an extension in capitals, so every test that keeps this input also
        // covers such a path.
        input = fx::make_test_clip(dir, QStringLiteral("输入 clip.MOV"), 96, 64, 25, 20,
                                   QStringLiteral("aac"));
        output = dir.file(QStringLiteral("out.mp4"));
    }
    // Runs the job on the calling thread and returns when it has ended, so a test that wants to
    // stop it midway needs a second thread.
    JobOutcome run(const QString& quality = QStringLiteral("low")) {
        ConvertJobSettings s = make_convert_settings(input, output, quality);
        s.video.stall_timeout = stall;
        return convert_file(s, reporter, cancel);
    }

    ScratchDir dir;
    QString input;
    QString output;
    // Five minutes is far beyond what these small clips need, so the time limit plays no part
    // unless a test lowers it.
    std::chrono::milliseconds stall = 300s;
    RecordingReporter reporter;
    CancelToken cancel;
};

}  // namespace

TEST_F(ConvertWithFfmpeg, TranscodesAndReplacesAnExistingOutputInOneStep) {
    fx::write_file(output, "the user's old file");
    const JobOutcome outcome = run(QStringLiteral("high"));
    ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();

    // The complete log is compared, which also proves that the fallback was not used: it would
    // have added a warning line.
    EXPECT_EQ(
        reporter.logs(),
        (QStringList{QStringLiteral("🔄 开始格式转换..."), QStringLiteral("🎬 视频转换: .MOV → .MP4"),
                     QStringLiteral("🔧 使用FFmpeg进行转换..."), QStringLiteral("✅ 视频转换完成")}));
    EXPECT_EQ(fx::probe_value(output, QStringLiteral("v:0"), QStringLiteral("codec_name")),
              QStringLiteral("h264"));
    EXPECT_TRUE(fx::has_audio_stream(output));
    EXPECT_EQ(fx::probe_frame_count(output), 20);
    // The list has just the new output and the input, so the interim file is gone as well as the
    // old content.
    EXPECT_EQ(files_in(dir), (QStringList{QStringLiteral("out.mp4"), QFileInfo(input).fileName()}));

    // The bar moves from 20 through 30 up to 100, never backwards.
    double last = 0;
    for (const auto& e : reporter.events()) {
        // Status events that carry no progress say nothing about the bar and are passed over; the
        // others must not fall below the one before.
        if (e.kind != RecordingReporter::Event::Kind::Status || !e.progress)
            continue;
        EXPECT_GE(*e.progress, last) << e.text.toStdString();
        last = *e.progress;
    }
    EXPECT_EQ(last, 100.0);
    ASSERT_EQ(reporter.boxes().size(), 1u);
    EXPECT_EQ(reporter.boxes()[0].text, QStringLiteral("视频转换完成!"));
}

// The stop is tied to what the job reports and not to a fixed delay, so it lands while ffmpeg is
// encoding on a fast or a slow machine.
TEST_F(ConvertWithFfmpeg, StopInTheMiddleKillsFfmpegAndKeepsTheOldOutput) {
    // Big enough that a slow x264 run takes seconds; we stop at its first progress report.
    input = fx::make_test_clip(dir, QStringLiteral("long.mp4"), 640, 360, 25, 250, QString(),
                               QStringLiteral("mpeg4"));
    fx::write_file(output, "the user's old file");
    // run() blocks this thread, so another one watches the statuses and cancels at the first that
    // shows a percentage. It gives up after 3000 rounds of 5 ms, about 15 seconds; the job then
    // runs to its end and the is_stopped check fails instead of the test hanging.
    std::thread stopper([this] {
        for (int i = 0; i < 3000; ++i) {
            for (const QString& s : reporter.statuses()) {
                if (s.contains(u'%')) {
                    cancel.cancel();
                    return;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    const JobOutcome outcome = run(QStringLiteral("high"));
    // The thread has to be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program. It also uses the fixture's reporter and token, which must
    // outlive it.
    stopper.join();
    EXPECT_TRUE(outcome.is_stopped());
    EXPECT_EQ(fx::read_file(output), QByteArray("the user's old file"));
    EXPECT_EQ(files_in(dir).size(), 3);  // the two clips and the old output, no leftovers
    EXPECT_TRUE(reporter.boxes().empty());
    // A stop is neither a failure nor a reason to try the other converter, so neither kind of line
    // may appear.
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️")));
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("❌")));
}

TEST_F(ConvertWithFfmpeg, MissingFfmpegFallsBackWithoutAudio) {
    {
        // With an empty script there is no ffmpeg to be found, as the expected log line shows. The
        // block ends the fake's life before the output is probed below.
        FakeFfmpeg none(dir, {});
        ASSERT_TRUE(run().is_done());
    }
    EXPECT_TRUE(reporter.has_log(QStringLiteral(
        "⚠️ FFmpeg转换失败，尝试OpenCV备选方案: 找不到程序: ffmpeg")));
    EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ OpenCV视频转换完成")));
    // The fallback keeps every picture but no sound, because OpenCV's video writer handles
    // pictures alone. The missing audio stream therefore shows which converter made the file.
    EXPECT_EQ(fx::probe_frame_count(output), 20);
    EXPECT_FALSE(fx::has_audio_stream(output));
}

// With nothing on stderr to quote, the reason has to come from the exit status, hence "退出码 1" in
// the message.
TEST_F(ConvertWithFfmpeg, NonZeroExitWithSilentStderrFallsBack) {
    {
        // The fake leaves a few bytes of "half" in its output before it fails. The 20 frames
        // counted afterwards show that the fallback's file took the place of that fragment.
        FakeFfmpeg failing(dir, kFindOutput + "echo half > \"$out\"; exit 1");
        ASSERT_TRUE(run().is_done());
    }
    EXPECT_TRUE(reporter.has_log(QStringLiteral(
        "⚠️ FFmpeg转换失败，尝试OpenCV备选方案: FFmpeg错误: 退出码 1")));
    EXPECT_EQ(fx::probe_frame_count(output), 20);
}

TEST_F(ConvertWithFfmpeg, StalledFfmpegTimesOutWithoutFallback) {
    // exec turns the shell itself into sleep, so stopping the started process stops the sleep too
    // and leaves no child behind. The full path keeps the script from depending on the search
    // path.
    FakeFfmpeg hanging(dir, kFindOutput + "echo half > \"$out\"; exec /usr/bin/sleep 30");
    fx::write_file(output, "keep me");
    // The fake stays silent for 30 seconds against a limit of 300 ms, so the job has to end it
    // long before it would exit by itself.
    stall = 300ms;
    const JobOutcome outcome = run();
    EXPECT_TRUE(outcome.is_failed());
    EXPECT_EQ(outcome.error, QStringLiteral("转换超时"));
    EXPECT_EQ(reporter.logs().last(), QStringLiteral("❌ 转换失败: 转换超时"));
    // Unlike a plain error exit, a timeout ends the job: no warning, no second converter, and the
    // half-written file is removed while the old output stays.
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️")));
    EXPECT_FALSE(reporter.statuses().contains(QStringLiteral("使用OpenCV转换...")));
    EXPECT_EQ(fx::read_file(output), QByteArray("keep me"));
    EXPECT_EQ(files_in(dir).size(), 2);
}

// Six reports 0.1 seconds apart take about 0.6 seconds, more than the 400 ms limit, while each
// silence is only about 0.1. The job succeeds only if a report starts the waiting time anew. The
// script copies itself to the output, which gives a file with content but no real video, so
// nothing is probed here.
TEST_F(ConvertWithFfmpeg, ProgressKeepsASlowFfmpegAlive) {
    // Quiet for less than the stall limit between reports, but longer than it in all; in the end
    // it has written the source's 20 frames.
    FakeFfmpeg slow(dir, kFindOutput +
                             "for i in 1 2 3 4 5 6; do echo frame=$i; echo out_time_us=${i}00000; "
                             "echo progress=continue; /usr/bin/sleep 0.1; done\n"
                             "/usr/bin/cp \"$0\" \"$out\"; echo frame=20; echo progress=end");
    stall = 400ms;
    const JobOutcome outcome = run();
    EXPECT_TRUE(outcome.is_done()) << outcome.error.toStdString();
    EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ 视频转换完成")));
}

// What is no video is refused before ffmpeg runs, naming the file and the cause in Chinese,
// without the fallback's second try and without touching the old output.
TEST_F(ConvertWithFfmpeg, InputsThatAreNoVideoAreRefusedByNameAndCause) {
    const QByteArray clip = fx::read_file(input);
    const QString sound = dir.file(QStringLiteral("sound.m4a"));
    fx::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=d=0.5"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                    sound});
    fx::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=s=2x2:d=0.4"), QStringLiteral("-vf"),
                    QStringLiteral("scale=1:1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                    dir.file(QStringLiteral("tiny.mp4"))});
    fx::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=s=64x48"), QStringLiteral("-frames:v"),
                    QStringLiteral("1"), dir.file(QStringLiteral("picture.png"))});
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* cause;
    };
    // The bytes decide and not the name: the PNG called picture.mp4 must be recognised as a
    // picture. The first 300 bytes of the clip end before its index (the moov atom), so the header
    // cannot be read at all.
    const Case cases[] = {
        {"empty.mp4", QByteArray(), "文件是空的"},
        {"cut short.mp4", clip.left(300), "文件头损坏 (moov atom not found)"},
        {"sound only.mp4", fx::read_file(sound), "没有视频流"},
        {"picture.mp4", fx::read_file(dir.file(QStringLiteral("picture.png"))), "这是一张图片"},
        {"tiny.mp4", fx::read_file(dir.file(QStringLiteral("tiny.mp4"))), "尺寸过小: 1×1"},
    };
    fx::write_file(output, "the user's old file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "in " prefix keeps these files apart from the ones made above, such as tiny.mp4. The
        // names differ per case, so the check for the file name in the error cannot pass on an
        // earlier case's name.
        input = dir.file(QStringLiteral("in ") + QString::fromUtf8(c.name));
        fx::write_file(input, c.bytes);
        // A reporter for each case, so that its log holds the lines of this run alone.
        RecordingReporter heard;
        const JobOutcome outcome = convert_file(
            make_convert_settings(input, output, QStringLiteral("low")), heard, cancel);
        ASSERT_TRUE(outcome.is_failed());
        EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(c.cause)))
            << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(QFileInfo(input).fileName()))
            << outcome.error.toStdString();
        EXPECT_FALSE(heard.has_log_starting(QStringLiteral("⚠️"))) << "tried the fallback";
        for (const QString& line : heard.logs()) {
            EXPECT_FALSE(line.contains(QStringLiteral("Invalid data")) ||
                         line.contains(QStringLiteral("OpenCV(")))
                << "raw library text: " << line.toStdString();
        }
        EXPECT_EQ(fx::read_file(output), QByteArray("the user's old file"));
    }
}

// A file cut short whose header still counts every frame fails with both counts, the old output
// kept; kept at the user's word, it converts what it holds and says that it is shorter than
// the header: never a plain success.
TEST_F(ConvertWithFfmpeg, PartialInputFailsOrEndsWithAWarningNotSuccess) {
    input = fx::make_test_clip(dir, QStringLiteral("whole.mp4"), 96, 64, 25, 50, QString());
    // Faststart moves the index to the front of the file. Cutting the file in half then loses
    // picture data but keeps the header that promises 50 frames; without this step the cut would
    // take the index away and the file would be refused as damaged.
    const QString faststart = dir.file(QStringLiteral("faststart.mp4"));
    fx::run_ffmpeg({QStringLiteral("-i"), input, QStringLiteral("-c"), QStringLiteral("copy"),
                    QStringLiteral("-movflags"), QStringLiteral("+faststart"), faststart});
    const QByteArray whole = fx::read_file(faststart);
    input = dir.file(QStringLiteral("cut.mp4"));
    fx::write_file(input, whole.left(whole.size() / 2));
    fx::write_file(output, "the user's old file");

    const JobOutcome refused = run();
    ASSERT_TRUE(refused.is_failed());
    // Only the promised count is fixed in the check. How many frames can be read depends on where
    // the cut falls in the encoded data.
    EXPECT_TRUE(refused.error.contains(QStringLiteral("/50 帧 (文件不完整)")))
        << refused.error.toStdString();
    EXPECT_EQ(fx::read_file(output), QByteArray("the user's old file"));

    // A second reporter keeps the refused run's messages out of the count of boxes below.
    RecordingReporter kept;
    ConvertJobSettings salvage = make_convert_settings(input, output, QStringLiteral("low"));
    salvage.video.partial = PartialInput::Keep;
    const JobOutcome outcome = convert_file(salvage, kept, cancel);
    ASSERT_TRUE(outcome.is_partial()) << outcome.error.toStdString();
    ASSERT_EQ(kept.boxes().size(), 1u);
    EXPECT_EQ(kept.boxes()[0].title, QStringLiteral("警告"));
    EXPECT_TRUE(kept.boxes()[0].text.contains(QStringLiteral("只读到 ")))
        << kept.boxes()[0].text.toStdString();
    EXPECT_TRUE(kept.boxes()[0].text.contains(QStringLiteral("/50 帧")));
    // The exact number is left open for the same reason, but it must lie strictly between nothing
    // and the 50 of the header.
    const int written = fx::probe_frame_count(output);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 50);
}

// A full disk fails ffmpeg's first write; the fallback would only fail on the same disk, so
// the job stops there, naming the output and the cause in Chinese.
TEST_F(ConvertWithFfmpeg, FailedWriteStopsWithThePathAndTheCause) {
    fx::write_file(output, "the user's old file");
    {
        // The exit status is 1, as in the silent failure that does fall back, so it is the text on
        // stderr that has to make the difference. The line has the form of ffmpeg's own message
        // for a full disk, and one short write to the output comes before it.
        FakeFfmpeg full(dir,
                        kFindOutput +
                            "echo x > \"$out\"; "
                            "echo \"[out#0/mp4 @ 0x1] Error writing trailer: No space "
                            "left on device\" >&2; exit 1",
                        true, FakeFfmpeg::SearchPath::FakesFirst);
        const JobOutcome outcome = run();
        ASSERT_TRUE(outcome.is_failed());
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("磁盘空间不足")))
            << outcome.error.toStdString();
        // The error must name the path the user asked for, not the interim file that ffmpeg was
        // writing to, and the English cause must not show through.
        EXPECT_TRUE(outcome.error.contains(output)) << outcome.error.toStdString();
        EXPECT_FALSE(outcome.error.contains(QStringLiteral("No space")));
    }
    EXPECT_FALSE(reporter.statuses().contains(QStringLiteral("使用OpenCV转换...")));
    EXPECT_FALSE(reporter.has_log(QStringLiteral("✅ 视频转换完成")));
    EXPECT_EQ(fx::read_file(output), QByteArray("the user's old file"));
    // The input and the old output remain; what the fake wrote before failing has been removed.
    EXPECT_EQ(files_in(dir).size(), 2);
}

// A ten-bit HDR-tagged clip with two sound tracks and a subtitle comes out with all of them
// that the output's container can hold.
TEST_F(ConvertWithFfmpeg, KeepsColourTagsTenBitsEverySoundAndTheSubtitles) {
    // The escaped bytes are the UTF-8 form of 你好, so the subtitle also carries text outside ASCII.
    const QString subtitles =
        fx::write_file(dir.file(QStringLiteral("s.srt")),
                       "1\n00:00:00,000 --> 00:00:00,500\n\xe4\xbd\xa0\xe5\xa5\xbd\n");
    input = dir.file(QStringLiteral("tagged.mp4"));
    // The four inputs are one picture source, two tones and the subtitle. Each is mapped by hand,
    // because ffmpeg by itself would choose a single sound track. mov_text is the text subtitle
    // format that MP4 holds, so each target below needs the subtitle converted or left out.
    fx::run_ffmpeg({QStringLiteral("-f"),
                    QStringLiteral("lavfi"),
                    QStringLiteral("-i"),
                    QStringLiteral("testsrc2=s=96x64:d=0.8"),
                    QStringLiteral("-f"),
                    QStringLiteral("lavfi"),
                    QStringLiteral("-i"),
                    QStringLiteral("sine=d=0.8"),
                    QStringLiteral("-f"),
                    QStringLiteral("lavfi"),
                    QStringLiteral("-i"),
                    QStringLiteral("sine=f=880:d=0.8"),
                    QStringLiteral("-i"),
                    subtitles,
                    QStringLiteral("-map"),
                    QStringLiteral("0"),
                    QStringLiteral("-map"),
                    QStringLiteral("1"),
                    QStringLiteral("-map"),
                    QStringLiteral("2"),
                    QStringLiteral("-map"),
                    QStringLiteral("3"),
                    QStringLiteral("-c:v"),
                    QStringLiteral("libx264"),
                    QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p10le"),
                    QStringLiteral("-color_primaries"),
                    QStringLiteral("bt2020"),
                    QStringLiteral("-color_trc"),
                    QStringLiteral("smpte2084"),
                    QStringLiteral("-colorspace"),
                    QStringLiteral("bt2020nc"),
                    QStringLiteral("-c:a"),
                    QStringLiteral("aac"),
                    QStringLiteral("-c:s"),
                    QStringLiteral("mov_text"),
                    input});
    // Each container as far as it goes, always by ffmpeg (never the picture-only fallback), and
    // what it cannot hold named in the log: WebM takes only VP9 and Opus, FLV one sound track
    // and no subtitles.
    struct Case {
        const char* name;
        const char* video;
        const char* audio;
        int tracks;
        const char* subtitles;  // empty: none
        QStringList left_out;
    };
    const Case cases[] = {
        {"out.mkv", "h264", "aac", 2, "subrip", {}},
        {"out.webm", "vp9", "opus", 2, "webvtt", {}},
        {"out.flv",
         "h264",
         "aac",
         1,
         "",
         {QStringLiteral("⚠️ FLV 文件只能装一条音轨，只保留第一条，其余 1 "
                         "条已略去"),
          QStringLiteral("⚠️ FLV 文件不能装这 1 条字幕，已略去")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reporter is shared by the three runs, so its length is noted first and just the
        // lines after it are searched for warnings.
        const qsizetype earlier = reporter.logs().size();
        output = dir.file(QLatin1String(c.name));
        const JobOutcome outcome = run();
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        QStringList warnings;
        for (const QString& line : reporter.logs().mid(earlier))
            if (line.startsWith(QStringLiteral("⚠️")))
                warnings << line;
        // Equality works both ways: a loss that is not named fails the test, and so does a warning
        // in MKV or WebM, where nothing is lost. It would also catch the fallback, which announces
        // itself with a warning.
        EXPECT_EQ(warnings, c.left_out);
        const auto v = [&](const char* entry) {
            return fx::probe_value(output, QStringLiteral("v:0"), QString::fromUtf8(entry));
        };
        EXPECT_EQ(v("codec_name"), QLatin1String(c.video));
        EXPECT_EQ(v("pix_fmt"), QStringLiteral("yuv420p10le"));
        EXPECT_EQ(v("color_primaries"), QStringLiteral("bt2020"));
        EXPECT_EQ(v("color_transfer"), QStringLiteral("smpte2084"));
        EXPECT_EQ(v("color_space"), QStringLiteral("bt2020nc"));
        // The loop goes one past the two tracks of the source, so an extra track is noticed too.
        // For FLV, with `tracks` at 1, a:0 must be aac while a:1 and a:2 give empty text, which is
        // what the probe returns for a stream that is not there.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fx::probe_value(output, QStringLiteral("a:%1").arg(i),
                                      QStringLiteral("codec_name")),
                      i < c.tracks ? QLatin1String(c.audio) : QLatin1String(""))
                << i;
        }
        EXPECT_EQ(fx::probe_value(output, QStringLiteral("s:0"), QStringLiteral("codec_name")),
                  QLatin1String(c.subtitles));
    }
}

// The fonts an MKV carries for its styled subtitles stay with them in an MKV.
TEST_F(ConvertWithFfmpeg, MkvKeepsTheFontsItsSubtitlesAreDrawnWith) {
    const QString font = fx::write_file(dir.file(QStringLiteral("title.ttf")), "not a real font");
    const QString subtitles = fx::write_file(dir.file(QStringLiteral("s.srt")),
                                             "1\n00:00:00,000 --> 00:00:00,500\nhello\n");
    input = dir.file(QStringLiteral("styled.mkv"));
    // The font is attached as it is and not parsed, so any bytes will do. The mimetype has to be
    // given, since ffmpeg's Matroska writer refuses an attachment without one.
    fx::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=s=96x64:d=0.8"), QStringLiteral("-i"), subtitles,
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:s"),
                    QStringLiteral("ass"), QStringLiteral("-attach"), font,
                    QStringLiteral("-metadata:s:t"), QStringLiteral("mimetype=font/ttf"), input});
    output = dir.file(QStringLiteral("out.mkv"));
    const JobOutcome outcome = run();
    ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️")));
    // The selector "t" picks attachment streams, so this value shows that the font came along and
    // was not merely passed over in silence.
    EXPECT_EQ(fx::probe_value(output, QStringLiteral("t"), QStringLiteral("codec_type")),
              QStringLiteral("attachment"));
    EXPECT_EQ(fx::probe_value(output, QStringLiteral("s:0"), QStringLiteral("codec_name")),
              QStringLiteral("ass"));
}

// An MPEG transport stream lists its streams once in their program and once more: each still
// counts once, so its one sound track is not taken for two.
TEST_F(ConvertWithFfmpeg, TransportStreamTracksCountOnce) {
    input = dir.file(QStringLiteral("camera.MTS"));
    fx::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=s=96x64:d=0.8"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.8"),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                    QStringLiteral("aac"), input});
    // FLV is the target because it holds one sound track: had the stream been counted twice, the
    // log would warn of a track left out, and the check for "⚠️" would fail.
    output = dir.file(QStringLiteral("out.flv"));
    const JobOutcome outcome = run();
    ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️")));
    EXPECT_TRUE(fx::has_audio_stream(output));
}

// Without an extension the output is an MP4 with its sound, made by ffmpeg, not the fallback.
TEST_F(ConvertWithFfmpeg, OutputWithoutExtensionIsAnMp4WithSound) {
    output = dir.file(QStringLiteral("noext"));
    const JobOutcome outcome = run();
    ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
    // The extension after the arrow is empty, since the log shows the output name as given; that
    // the file is an MP4 inside shows just in its streams.
    EXPECT_TRUE(reporter.has_log(QStringLiteral("🎬 视频转换: .MOV → ")));
    EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️")));
    EXPECT_TRUE(fx::has_audio_stream(output));
    EXPECT_EQ(fx::probe_value(output, QStringLiteral("v:0"), QStringLiteral("codec_name")),
              QStringLiteral("h264"));
    // The input and "noext" are the two files, so the job wrote to exactly the name asked for and
    // left no second file with an extension added.
    EXPECT_EQ(files_in(dir).size(), 2);
}
