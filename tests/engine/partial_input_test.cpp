// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/partial_input.h"

#include <QFile>
#include <gtest/gtest.h>

#include "engine/convert/convert_job.h"
#include "engine/convert/video_convert.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using corvanta::testing::RecordingReporter;
using corvanta::testing::ScratchDir;
namespace fx = corvanta::testing;

namespace {

// Checks how a read that came up short is worded, settled by policy and carried to the end of a
// job. The first tests feed invented ReadTally values or ffmpeg log text straight to the functions
// that judge them, with no media involved. The PartialSources tests then run real damaged clips
// through process_video and convert_file and look at the outcome, the reporter's record and the
// output file. Those clips are made once per suite and shared through dir_, so ffmpeg has to be
// present and the suite setup has to run before any of them is opened.
ReadTally tally(int read, int declared, double seconds_read = 0.0, double seconds_declared = 0.0,
                int damaged = 0, QStringList streams = {}) {
    ReadTally t;
    t.frames_read = read;
    t.frames_declared = declared;
    t.seconds_read = seconds_read;
    t.seconds_declared = seconds_declared;
    t.fps = 25.0;
    t.damaged_video = damaged;
    t.damaged_streams = std::move(streams);
    return t;
}

}  // namespace

TEST(PartialInput, ShortfallNamesTheCountsAndTheCause) {
    // Text for damaged streams reaches shortfall_text ready-made. It must come out unchanged,
    // either alone or after the picture's shortfall with "; " between them.
    const QString sound = QStringLiteral("音轨 1 (aac) 有 3 处数据损坏");
    struct Case {
        const char* what;
        ReadTally tally;
        const char* text;  // empty: the read is whole
    };
    // Where both durations are known, they outrank the counts: 40/50 frames with 2.0/2.0 seconds
    // is whole, while 21/50 with 0.84/2.0 is short. Without them, one missing frame is tolerated
    // (49/50). The cause depends on whether damage explains the loss: 50 - 44 = 6 lost with 6
    // damaged is blamed on damage, but 50 - 20 = 30 lost with 1 damaged means an incomplete file.
    const Case cases[] = {
        {"whole", tally(50, 50, 2.0, 2.0), ""},
        {"one frame short, as estimated counts are", tally(49, 50), ""},
        {"no count, no duration", tally(21, 0), ""},
        {"cut by count", tally(21, 50), "只读到 21/50 帧 (文件不完整)"},
        {"cut by time", tally(21, 50, 0.84, 2.0), "只读到 21/50 帧 (文件不完整)"},
        // A file with dropped-frame slots counts the slots: its time is whole.
        {"slots counted as frames", tally(40, 50, 2.0, 2.0), ""},
        {"time without a count", tally(21, 0, 0.84, 2.0), "只读到 0.84/2.00 秒 (文件不完整)"},
        {"damaged pictures", tally(44, 50, 0.0, 0.0, 6), "只读到 44/50 帧 (视频数据损坏)"},
        {"cut through a picture", tally(20, 50, 0.0, 0.0, 1), "只读到 20/50 帧 (文件不完整)"},
        {"damage without a loss", tally(50, 50, 2.0, 2.0, 2), "视频有 2 处数据损坏"},
        {"damaged sound, whole picture", tally(50, 50, 2.0, 2.0, 0, {sound}),
         "音轨 1 (aac) 有 3 处数据损坏"},
        {"both", tally(21, 50, 0.0, 0.0, 0, {sound}),
         "只读到 21/50 帧 (文件不完整); 音轨 1 (aac) 有 3 处数据损坏"},
    };
    // The row's label is added to the message because a failed comparison in a loop would not tell
    // which row it came from.
    for (const Case& c : cases)
        EXPECT_EQ(shortfall_text(c.tally), QString::fromUtf8(c.text)) << c.what;
    // The question carries the same counts as the shortfall text but leaves out the cause.
    EXPECT_EQ(salvage_question(tally(21, 50)),
              QStringLiteral("只读到 21/50 帧，是否保存可读部分?"));
}

TEST(PartialInput, EachPolicySettlesAShortfallItsOwnWay) {
    // 29 of 50 frames are missing and no duration is given, so the counts alone make this a
    // shortfall that every policy has to settle.
    const ReadTally cut = tally(21, 50);
    RecordingReporter refuse;
    EXPECT_THROW(settle_shortfall(cut, PartialInput::Refuse, refuse), Failure);
    // Refuse has to throw without consulting the user first.
    EXPECT_TRUE(refuse.questions().isEmpty());

    RecordingReporter keep;
    // Keep does not throw. It returns the shortfall text, so the caller still has the caveat to
    // pass on.
    EXPECT_EQ(settle_shortfall(cut, PartialInput::Keep, keep),
              QStringLiteral("只读到 21/50 帧 (文件不完整)"));

    // A reporter that cannot answer says no: the safe course.
    NullReporter nobody;
    EXPECT_THROW(settle_shortfall(cut, PartialInput::Ask, nobody), Failure);
    RecordingReporter yes;
    // The answer must be set before the call, because settle_shortfall asks while it runs.
    yes.answer_with(true);
    EXPECT_FALSE(settle_shortfall(cut, PartialInput::Ask, yes).isEmpty());
    // Comparing the whole list also proves that the question was put exactly once.
    EXPECT_EQ(yes.questions(), QStringList{QStringLiteral("只读到 21/50 帧，是否保存可读部分?")});

    // A whole read asks nothing and keeps nothing back.
    RecordingReporter whole;
    // An empty result stands for a whole read, which is how a caller tells it from a shortfall
    // that was kept.
    EXPECT_TRUE(settle_shortfall(tally(50, 50), PartialInput::Ask, whole).isEmpty());
    EXPECT_TRUE(whole.questions().isEmpty());
}

TEST(PartialInput, FfmpegsDecodeErrorsAreCountedByStream) {
    // Only the "Error while decoding stream #0:N" lines count. The lines with a codec prefix are
    // passed over, even the one that contains "error count: 64", so that number must not leak into
    // the result.
    const QString errors = QStringLiteral(
        "[aac @ 0x55] Reserved bit set.\n"
        "Error while decoding stream #0:1: Invalid data found when processing input\n"
        "[mjpeg @ 0x56] error count: 64\n"
        "Error while decoding stream #0:0: Invalid data found when processing input\n"
        "Error while decoding stream #0:1: Invalid data found when processing input\n");
    // The key is the number after the colon: #0:1 occurs twice and #0:0 once, which gives {0: 1,
    // 1: 2}.
    EXPECT_EQ(decode_errors_by_stream(errors), (std::map<int, int>{{0, 1}, {1, 2}}));
    EXPECT_TRUE(decode_errors_by_stream(QStringLiteral("[mov @ 0x1] partial file")).empty());
}

namespace {

// The kinds of partial source the jobs meet, made once from one clip of 50 frames with sound.
class PartialSources : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Without ffmpeg it returns early and dir_
    // stays null, so SetUp has to skip each test before its body uses the directory.
    static void SetUpTestSuite() {
        if (!fx::have_ffmpeg())
            return;
        // Held by a raw static pointer so that the directory outlives the single tests;
        // TearDownTestSuite deletes it.
        dir_ = new ScratchDir;
        const QString clip = fx::make_test_clip(*dir_, QStringLiteral("clip.mp4"), 96, 64, 25, 50,
                                                QStringLiteral("aac"));
        // The index first, as a file being downloaded or copied has it: a cut leaves it whole.
        const QString whole = dir_->file(QStringLiteral("whole.mp4"));
        // Copying the streams rewrites only the container, so the pictures and the sound are not
        // encoded a second time.
        fx::run_ffmpeg({QStringLiteral("-i"), clip, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-movflags"), QStringLiteral("+faststart"), whole});
        const QByteArray bytes = fx::read_file(whole);
        // With the index at the front, the first half still declares all 50 frames while the data
        // of the later ones is gone.
        fx::write_file(dir_->file(QStringLiteral("cut.mp4")), bytes.left(bytes.size() / 2));
        // Space taken for the whole file, 40 % of it written.
        QByteArray download = bytes.left(bytes.size() * 2 / 5);
        // Padding back to the full length means the file size gives no hint of the loss: of 1000
        // bytes, 400 would be real and 600 zero.
        download.append(QByteArray(bytes.size() - download.size(), '\0'));
        fx::write_file(dir_->file(QStringLiteral("download.mp4")), download);
        // Every sound packet scrambled, the picture untouched.
        fx::run_ffmpeg({QStringLiteral("-i"), whole, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-bsf:a"), QStringLiteral("noise=amount=5"),
                        dir_->file(QStringLiteral("bad_sound.mp4"))});
        // MJPEG with runs of zeros through its second half: a few pictures no longer decode.
        const QString mjpeg = fx::make_test_clip(*dir_, QStringLiteral("clip.avi"), 96, 64, 25, 50,
                                                 QString(), QStringLiteral("mjpeg"));
        QByteArray frames = fx::read_file(mjpeg);
        // Damage starts halfway, so the earlier pictures stay whole, and stops 4096 bytes before
        // the end, where an AVI keeps its index. Each run replaces 40 bytes with 40, so no offset
        // moves. In a file of 20000 bytes the runs would start at 10000, 11500, 13000 and 14500.
        for (qsizetype i = frames.size() / 2; i + 40 < frames.size() - 4096; i += 1500)
            frames.replace(i, 40, QByteArray(40, '\0'));
        fx::write_file(dir_->file(QStringLiteral("bad_mjpeg.avi")), frames);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the suite setup returned
        // early.
        delete dir_;
        dir_ = nullptr;
    }
    // A skip issued here keeps the test body from running at all, so dir_ is not followed while it
    // is null.
    void SetUp() override {
        if (!fx::have_ffmpeg())
            GTEST_SKIP() << "no ffmpeg";
    }

    // Has the same signature as run_convert, and both are static, so either fits the plain
    // function pointer Route. The cancel token is a fresh temporary that nobody else holds.
    static JobOutcome run_video(const QString& input, const QString& output, PartialInput partial,
                                RecordingReporter& reporter) {
        VideoJobSettings s;
        s.input_path = input;
        s.output_path = output;
        s.interpolation_factor = 2;
        s.enhancement_level = 0;
        s.partial = partial;
        return process_video(s, reporter, CancelToken());
    }
    static JobOutcome run_convert(const QString& input, const QString& output, PartialInput partial,
                                  RecordingReporter& reporter) {
        ConvertJobSettings s = make_convert_settings(input, output, QStringLiteral("low"));
        // The policy sits in the nested video settings and is set after make_convert_settings has
        // filled in the rest, so the caller's choice is the one that counts.
        s.video.partial = partial;
        return convert_file(s, reporter, CancelToken());
    }

    static ScratchDir* dir_;
};

// A static member that is not inline needs this definition outside the class. It stays null until
// SetUpTestSuite makes the directory.
ScratchDir* PartialSources::dir_ = nullptr;

}  // namespace

// Every route through every kind of partial source: by default the job fails with the counts
// and the old output stays; kept at the user's word, the output is what could be read and the
// end says what it lacks, never a plain success. The whole source is the plain success.
TEST_F(PartialSources, AreFailuresUnlessTheUserKeepsWhatWasReadable) {
    struct Case {
        const char* source;
        const char* cause;  // in the failure, and in the caveat when kept
    };
    // Only fragments are matched, because the number of frames that survive depends on the
    // encoder. "/50 帧 (" fixes the declared count but leaves the frames read and the cause open;
    // for download.mp4 the cause is left open too.
    const Case cases[] = {
        {"cut.mp4", "帧 (文件不完整)"},
        {"download.mp4", "只读到 "},
        {"bad_sound.mp4", "音轨 1 (aac) 有 "},
        {"bad_mjpeg.avi", "/50 帧 ("},
    };
    using Route = JobOutcome (*)(const QString&, const QString&, PartialInput, RecordingReporter&);
    const std::pair<const char*, Route> routes[] = {{"video", &run_video},
                                                    {"convert", &run_convert}};
    const QByteArray old = "the user's old file";
    for (const auto& [route, run] : routes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(route) + " " + c.source);
            const QString input = dir_->file(QString::fromUtf8(c.source));
            const QString output = dir_->file(QStringLiteral("out_%1.mp4").arg(route));
            const QString cause = QString::fromUtf8(c.cause);
            // The output name is shared by all sources of a route, so the kept result of the
            // previous source is still there. Writing the old bytes again gives each source the
            // same start.
            fx::write_file(output, old);

            RecordingReporter refused;
            // The refused run comes first, while the old bytes are in place. They must survive it,
            // and the kept run below then starts from them.
            const JobOutcome failed = run(input, output, PartialInput::Refuse, refused);
            ASSERT_TRUE(failed.is_failed()) << failed.error.toStdString();
            EXPECT_TRUE(failed.error.contains(cause)) << failed.error.toStdString();
            EXPECT_EQ(fx::read_file(output), old);
            for (const auto& box : refused.boxes())
                EXPECT_NE(box.title, QStringLiteral("成功"));

            RecordingReporter kept;
            const JobOutcome partial = run(input, output, PartialInput::Keep, kept);
            ASSERT_TRUE(partial.is_partial()) << partial.error.toStdString();
            EXPECT_TRUE(partial.error.contains(cause)) << partial.error.toStdString();
            EXPECT_NE(fx::read_file(output), old);
            // Differing from the old bytes is not enough: the output must also be a video with at
            // least one frame.
            EXPECT_GT(fx::probe_frame_count(output), 0);
            // Fatal on a wrong count, because the next line indexes the first box.
            ASSERT_EQ(kept.boxes().size(), 1u);
            EXPECT_EQ(kept.boxes()[0].title, QStringLiteral("警告"));
            EXPECT_TRUE(kept.has_log_starting(QStringLiteral("⚠️ 保存可读部分: ")));
        }
        // The control case: under the strictest policy an undamaged source must still pass,
        // without a caveat.
        RecordingReporter whole;
        const QString output = dir_->file(QStringLiteral("whole_%1.mp4").arg(route));
        const JobOutcome done =
            run(dir_->file(QStringLiteral("whole.mp4")), output, PartialInput::Refuse, whole);
        EXPECT_TRUE(done.is_done() && !done.is_partial()) << route << done.error.toStdString();
        ASSERT_EQ(whole.boxes().size(), 1u) << route;
        EXPECT_EQ(whole.boxes()[0].title, QStringLiteral("成功")) << route;
    }
}

// The window's question reaches the user through the reporter; a no keeps the old file.
TEST_F(PartialSources, TheVideoJobAsksAndFollowsTheAnswer) {
    const QString input = dir_->file(QStringLiteral("cut.mp4"));
    const QString output = dir_->file(QStringLiteral("asked.mp4"));
    fx::write_file(output, "old");
    // No answer is set here, and the reporter then says no.
    RecordingReporter no;
    EXPECT_TRUE(run_video(input, output, PartialInput::Ask, no).is_failed());
    ASSERT_EQ(no.questions().size(), 1);
    // Only the start and the end of the question are matched, since the frame count between them
    // depends on where the cut fell.
    EXPECT_TRUE(no.questions()[0].startsWith(QStringLiteral("只读到 ")));
    EXPECT_TRUE(no.questions()[0].endsWith(QStringLiteral("帧，是否保存可读部分?")))
        << no.questions()[0].toStdString();
    EXPECT_EQ(fx::read_file(output), QByteArray("old"));

    RecordingReporter yes;
    yes.answer_with(true);
    // The file still holds "old" after the refused run, so a change now can only come from the
    // yes.
    EXPECT_TRUE(run_video(input, output, PartialInput::Ask, yes).is_partial());
    EXPECT_NE(fx::read_file(output), QByteArray("old"));
}

// A transport stream is a video to convert, as it is to the video job.
TEST_F(PartialSources, ConvertTakesATransportStream) {
    const QString ts = dir_->file(QStringLiteral("clip.ts"));
    // The streams are copied into the new container unchanged, so the 50 frames of the source are
    // the measure for the result.
    fx::run_ffmpeg({QStringLiteral("-i"), dir_->file(QStringLiteral("whole.mp4")),
                    QStringLiteral("-c"), QStringLiteral("copy"), ts});
    RecordingReporter reporter;
    const QString output = dir_->file(QStringLiteral("from_ts.mp4"));
    // An empty optional means there is no objection to starting the job; the check comes before
    // any conversion.
    EXPECT_FALSE(convert_start_error(ts, output).has_value());
    const JobOutcome outcome = run_convert(ts, output, PartialInput::Refuse, reporter);
    EXPECT_TRUE(outcome.is_done() && !outcome.is_partial()) << outcome.error.toStdString();
    // A count from 49 to 51 passes.
    EXPECT_NEAR(fx::probe_frame_count(output), 50, 1);
}
