/*
 * Checks the argument lists handed to ffmpeg and what becomes of each way a run can end: a return
 * value, a log line or an exception. No real ffmpeg takes part; FakeFfmpeg puts a small shell
 * script in its place, and an empty script stands for a program that isn't there. Each case makes
 * its ScratchDir first, then the fake, then calls the function, so the fake is also destroyed
 * before its folder. RecordingReporter keeps the log lines for comparison, and CancelToken carries
 * a stop into the call.
 */
#include "engine/video/ffmpeg_audio.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "engine/core/failure.h"
#include "engine/media/process.h"
#include "support/recording_reporter.h"
#include "support/fake_program.h"

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

// ffmpeg applies an option to the next file named after it, so the codec options and -shortest
// have to stand behind the inputs and before the output. Comparing whole lists catches a swap that
// a search for single options would miss.
TEST(FfmpegAudio, ArgumentVectorsKeepTheirOrderAndGuardEveryPath) {
    const QString in = QStringLiteral("-y.mp4");   // would read as an option unguarded
    const QString out = QStringLiteral("pipe:1");  // would read as a protocol unguarded
    EXPECT_EQ(extract_audio_args(in, out),
              (QStringList{"-i", ffmpeg_file_arg(in), "-vn", "-acodec", "copy",
                           ffmpeg_file_arg(out), "-y", "-v", "error"}));
    EXPECT_EQ(merge_audio_video_args(QStringLiteral("v 视频.mp4"), QStringLiteral("a.mka"), out),
              (QStringList{"-i", ffmpeg_file_arg(QStringLiteral("v 视频.mp4")), "-i",
                           ffmpeg_file_arg(QStringLiteral("a.mka")), "-c:v", "copy", "-c:a", "aac",
                           "-strict", "experimental", "-shortest", ffmpeg_file_arg(out), "-y", "-v",
                           "error"}));
    // The prefix and the leading slash show that the name was made absolute: "-y.mp4" no longer
    // begins the argument, and "pipe:1" is merely the last part of a path.
    EXPECT_TRUE(ffmpeg_file_arg(in).startsWith(QStringLiteral("file:/")));
    EXPECT_TRUE(ffmpeg_file_arg(out).endsWith(QStringLiteral("/pipe:1")));
    EXPECT_EQ(ffmpeg_version_args(), QStringList{"-version"});
}

TEST(FfmpegAudio, ProbeAnswersFalseForMissingFailingOrHangingProgram) {
    const FfmpegTimeouts short_timeouts{300ms, 300ms, 300ms};
    CancelToken cancel;
    struct Case {
        const char* name;
        QByteArray script;
    };
    // The second script prints a version line and still counts as absent, so the exit code decides
    // and not the output. In the third, exec replaces the shell with sleep, so that killing the
    // child ends the sleep itself and leaves no grandchild behind.
    for (const Case& c : {Case{"missing", ""}, Case{"exit 1", "echo ffmpeg version 9; exit 1"},
                          Case{"hangs", "exec /bin/sleep 30"}}) {
        ScratchDir dir;
        FakeFfmpeg fake(dir, c.script);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(check_ffmpeg(cancel, short_timeouts)) << c.name;
        // Far above the 300 ms limit, to allow for a slow machine, and far below the 30 s of the
        // sleep: the child was killed, not waited for.
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
    }
    ScratchDir dir;
    FakeFfmpeg fine(dir, "exit 0");
    EXPECT_TRUE(check_ffmpeg(cancel, short_timeouts));
}

TEST(FfmpegAudio, ProbeOfANonExecutableProgramIsAFailure) {
    ScratchDir dir;
    FakeFfmpeg fake(dir, "exit 0", /*executable=*/false);
    CancelToken cancel;
    // Unlike a missing program, which gives a plain false, one that is there but can't be executed
    // throws.
    EXPECT_THROW(check_ffmpeg(cancel), Failure);
}

TEST(FfmpegAudio, ExtractAndMergeReportEachOutcome) {
    // The time-outs count from ffmpeg's last progress report: a run that keeps reporting goes
    // on past them, one that goes quiet is killed. A stalled extraction only costs the sound; a
    // stalled merge fails the job, since the silent video must not pass for the result.
    const FfmpegTimeouts short_timeouts{300ms, 300ms, 300ms};
    CancelToken cancel;
    struct Case {
        QByteArray script;
        bool ok;
        QString extract_line;
        QString merge_line;  // empty: the merge throws Failure instead
    };
    // The second script reports ten times, 0.1 s apart, so it runs for about 1 s, over three times
    // the 300 ms limit, and still succeeds. The last one reports once and then falls silent, which
    // is what runs into the limit.
    const Case cases[] = {
        {"exit 0", true, QStringLiteral("✅ 音频提取完成"), QStringLiteral("✅ 音频视频合并完成")},
        {"for i in 1 2 3 4 5 6 7 8 9 10; do echo progress=continue; /usr/bin/sleep 0.1; done",
         true, QStringLiteral("✅ 音频提取完成"), QStringLiteral("✅ 音频视频合并完成")},
        {"echo 'no audio here' >&2; exit 1", false,
         QStringLiteral("⚠️ 音频提取失败: no audio here"),
         QStringLiteral("⚠️ 音频视频合并失败: no audio here")},
        // Silent on its error stream: the line still ends in a reason, how it ended.
        {"exit 3", false, QStringLiteral("⚠️ 音频提取失败: FFmpeg 退出码 3"),
         QStringLiteral("⚠️ 音频视频合并失败: FFmpeg 退出码 3")},
        {"echo progress=continue; exec /bin/sleep 30", false, QStringLiteral("⚠️ 音频提取超时"),
         QString()},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        FakeFfmpeg fake(dir, c.script);
        RecordingReporter reporter;
        EXPECT_EQ(extract_audio(QStringLiteral("in.mp4"), QStringLiteral("a.mka"), reporter, cancel,
                                short_timeouts),
                  c.ok)
            << c.script.toStdString();
        // The merge's opening line is expected in every case. When the merge throws, it is also
        // the last line: the exception carries the outcome and no result line is logged.
        QStringList expected{QStringLiteral("🎵 正在提取音频..."), c.extract_line,
                             QStringLiteral("🎵 正在合并音频和视频...")};
        if (c.merge_line.isEmpty()) {
            EXPECT_THROW(merge_audio_video(QStringLiteral("v.mp4"), QStringLiteral("a.mka"),
                                           QStringLiteral("o.mp4"), reporter, cancel,
                                           short_timeouts),
                         Failure);
        } else {
            EXPECT_EQ(merge_audio_video(QStringLiteral("v.mp4"), QStringLiteral("a.mka"),
                                        QStringLiteral("o.mp4"), reporter, cancel, short_timeouts),
                      c.ok);
            expected << c.merge_line;
        }
        EXPECT_EQ(reporter.logs(), expected) << c.script.toStdString();
    }
    ScratchDir dir;
    FakeFfmpeg missing(dir, "");
    RecordingReporter reporter;
    EXPECT_FALSE(
        extract_audio(QStringLiteral("in.mp4"), QStringLiteral("a.mka"), reporter, cancel));
    // Only the start of the line is compared, as the reason after it is not fixed by this test.
    EXPECT_TRUE(reporter.has_log_starting(QStringLiteral("⚠️ 音频提取异常: ")));
}

TEST(FfmpegAudio, CancelKillsTheChildAndUnwinds) {
    ScratchDir dir;
    FakeFfmpeg fake(dir, "exec /bin/sleep 30");
    CancelToken cancel;
    // Cancelled before the call, so the test needs no second thread and no timing. The stop has to
    // surface as Cancelled and not as the false that a failed extraction returns.
    cancel.cancel();
    RecordingReporter reporter;
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(extract_audio(QStringLiteral("in.mp4"), QStringLiteral("a.mka"), reporter, cancel),
                 Cancelled);
    EXPECT_LT(clock.elapsed(), 3000);
}
