// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"

// corvanta-cli as scripts and people used to other command-line tools expect it to behave:
// what it takes, what it names, where it says what, how it ends.
namespace corvanta {
namespace {

using testing::folder_entries;
using testing::read_file;
using testing::ScratchDir;

using CliRun = testing::ProgramRun;

// Checks the command line's outward behaviour by running the real program in a folder prepared for
// each case, with optional bytes on its standard input. The fixture's fresh makes that folder and
// fills it with copies of one small clip; after the run, tree lists what is there, so a missing
// output, a stray file and a lost input all show up in one comparison. A table covers single lines
// and their messages, and separate tests cover the JSON events, the stop signals and a reader that
// closes standard output. The last two need a QProcess of their own, since they act while the
// program runs.
CliRun run_cli(const QStringList& args, const QString& folder, const QByteArray& input = {}) {
    return testing::run_program(QStringLiteral(CORVANTA_CLI), args, folder, input);
}

// Everything below a folder, as paths relative to it.
QStringList tree(const QString& folder) {
    QStringList found;
    for (const QString& name : folder_entries(folder)) {
        const QString path = folder + u'/' + name;
        // Folders appear just through the files in them: o with s_x2.mp4 inside gives o/s_x2.mp4,
        // and an empty o gives nothing.
        if (QFileInfo(path).isDir()) {
            for (const QString& inner : tree(path))
                found << name + u'/' + inner;
        } else {
            found << name;
        }
    }
    return found;
}

// The clip is encoded on the first call of fresh in each test and copied from then on, which keeps
// the long table from encoding an input for each row.
class CliConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
    }
    // A fresh folder per case, with a small clip in it under each name asked for.
    QString fresh(const QStringList& clips) {
        // Static, so the count goes on across tests in one process, although each has a new
        // fixture and a new dir_. The first table test relies on it starting at 1 to find its
        // second folder again.
        static int serial = 0;
        const QString folder = dir_.file(QStringLiteral("case%1").arg(++serial));
        // EXPECT and not ASSERT, because GoogleTest's fatal checks can be used only in functions
        // that return void.
        EXPECT_TRUE(QDir().mkpath(folder));
        if (clip_.isEmpty())
            clip_ = testing::make_test_clip(dir_, QStringLiteral("clip.mp4"), 64, 48, 10, 6);
        for (const QString& name : clips) {
            // A name may hold folders, as d/sub/b.mp4 does, and QFile::copy does not create them.
            EXPECT_TRUE(QDir().mkpath(QFileInfo(folder + u'/' + name).path()));
            EXPECT_TRUE(QFile::copy(clip_, folder + u'/' + name)) << name.toStdString();
        }
        return folder;
    }
    ScratchDir dir_;
    QString clip_;
};

// How each typed line ends, and what it leaves in its folder.
TEST_F(CliConventionsTest, EachLineDoesWhatItsConventionsSay) {
    const QString v = QStringLiteral("video");
    // The table mostly writes options with an equals sign, while other tests pass the value as its
    // own argument, so both forms are exercised.
    const QString l0 = QStringLiteral("--level=0");
    const QString f2 = QStringLiteral("--factor=2");
    const struct Case {
        const char* what;
        QStringList clips;  // in the case's folder before the run
        QStringList args;
        // The row for -0 gives its bytes a length of 8, seven for "a b.mp4" and one for the NUL,
        // because the literal would otherwise be cut off at that NUL.
        QByteArray input;  // standard input
        int exit_code;
        // Listed in the order tree returns them, with inputs included: an input that vanished
        // fails the row just as a missing output does.
        QStringList after;  // the folder's files afterwards
        // Left empty, this and err check nothing, since any text contains the empty string; a row
        // that needs silence has to be checked separately, as -q is below.
        QString out;        // in standard output
        QString err;        // in standard error
    } cases[] = {
        {"two existing paths: the second is an output, never replaced without --overwrite",
         {"a.avi", "b.mp4"},
         {v, "a.avi", "b.mp4", l0, f2},
         {},
         1,
         {"a.avi", "b.mp4"},
         {},
         "输出已存在 b.mp4 (用 --overwrite 覆盖)"},
        {"with --overwrite it is replaced",
         {"a.avi", "b.mp4"},
         {v, "a.avi", "b.mp4", l0, f2, "--overwrite"},
         {},
         0,
         {"a.avi", "b.mp4"},
         {},
         {}},
        {"-o names the output",
         {"in.mp4"},
         {v, "in.mp4", "-o", "out.mp4", l0, f2},
         {},
         0,
         {"in.mp4", "out.mp4"},
         "视频处理完成!",
         {}},
        {"--output= names the output too",
         {"in.mp4"},
         {v, "in.mp4", "--output=o/x.mp4", l0, f2},
         {},
         0,
         {"in.mp4", "o/x.mp4"},
         {},
         {}},
        {"-o with two inputs is a usage error",
         {"a.mp4", "b.mp4"},
         {v, "a.mp4", "b.mp4", "-o", "x.mp4"},
         {},
         2,
         {"a.mp4", "b.mp4"},
         {},
         "-o"},
        {"video --help", {}, {v, "--help"}, {}, 0, {}, "--fps RATE", {}},
        {"image --help", {}, {"image", "--help"}, {}, 0, {}, "--level 0|1|2|3|4", {}},
        {"convert -h", {}, {"convert", "-h"}, {}, 0, {}, "--quality low|medium|high", {}},
        {"--help after other arguments still helps",
         {"a.mp4"},
         {v, "a.mp4", "--fps", "60", "-h"},
         {},
         0,
         {"a.mp4"},
         "用法",
         {}},
        {"--fps=60 in a batch names the rate",
         {"a.mp4"},
         {v, "a.mp4", "--fps=60", l0},
         {},
         0,
         {"a.mp4", "a_60fps.mp4"},
         "📊",
         {}},
        {"after -- a name that starts with a dash is a file",
         {"-x.mp4"},
         {v, l0, f2, "--", "-x.mp4"},
         {},
         0,
         {"-x.mp4", "-x_x2.mp4"},
         {},
         {}},
        {"an unknown option last is named as such",
         {"a.mp4"},
         {v, "a.mp4", "--bogus"},
         {},
         2,
         {"a.mp4"},
         {},
         "未知选项: bogus"},
        {"a value outside its set lists the accepted ones",
         {"a.mp4"},
         {v, "a.mp4", "--codec", "divx"},
         {},
         2,
         {"a.mp4"},
         {},
         "h264、h265、av1、prores、ffv1"},
        {"an encoder choice the codec cannot take",
         {"a.mp4"},
         {v, "a.mp4", "--codec", "ffv1", "--crf", "20"},
         {},
         2,
         {"a.mp4"},
         {},
         {}},
        {"--audio takes copy or aac only",
         {"a.mp4"},
         {v, "a.mp4", "--audio=mp3"},
         {},
         2,
         {"a.mp4"},
         {},
         "copy、aac"},
        {"×2, 60 fps and slow motion of one clip get names that tell them apart",
         {"s.mp4"},
         {v, "s.mp4", l0, f2, "--out-dir", "o"},
         {},
         0,
         {"o/s_x2.mp4", "s.mp4"},
         {},
         {}},
        {"--name fills in the template",
         {"s.mp4"},
         {v, "s.mp4", l0, "--slowmo", "4", "--name", "{stem}-slow{factor}.{ext}", "--out-dir", "o"},
         {},
         0,
         {"o/s-slow4.mp4", "s.mp4"},
         {},
         {}},
        {"-r takes subfolders, mirrored under --out-dir",
         {"d/a.mp4", "d/sub/b.mp4"},
         {v, "d", "-r", l0, f2, "--out-dir", "o"},
         {},
         0,
         {"d/a.mp4", "d/sub/b.mp4", "o/a_x2.mp4", "o/sub/b_x2.mp4"},
         {},
         {}},
        {"without -r a folder's subfolders are left alone",
         {"d/sub/b.mp4"},
         {v, "d", l0, f2, "--out-dir", "o"},
         {},
         0,
         {"d/sub/b.mp4"},
         {},
         "没有可处理的文件"},
        {"--files-from - reads the inputs from standard input",
         {"a.mp4", "b.mp4"},
         {v, "--files-from", "-", l0, f2},
         "a.mp4\n\nb.mp4\n",
         0,
         {"a.mp4", "a_x2.mp4", "b.mp4", "b_x2.mp4"},
         {},
         {}},
        {"-0 splits them at NUL bytes",
         {"a b.mp4"},
         {v, "--files-from=-", "-0", l0, f2},
         QByteArray("a b.mp4\0", 8),
         0,
         {"a b.mp4", "a b_x2.mp4"},
         {},
         {}},
        {"--dry-run names inputs, outputs and skips, and makes nothing",
         {"a.mp4", "b.mp4", "b_x2.mp4"},
         {v, "a.mp4", "b.mp4", "x.mp4", f2, "--dry-run"},
         {},
         1,
         {"a.mp4", "b.mp4", "b_x2.mp4"},
         "a.mp4 → a_x2.mp4",
         "文件不存在: x.mp4"},
        {"-q says nothing but errors",
         {"a.mp4"},
         {v, "nothere.mp4", l0, f2, "-q"},
         {},
         1,
         {"a.mp4"},
         {},
         "失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so an output of one row can never be the reason another row
        // skips or fails.
        const QString folder = fresh(c.clips);
        const CliRun run = run_cli(c.args, folder, c.input);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out.toStdString() << run.err.toStdString();
        // Refused lines and --dry-run list the same files after as before, which is how a row
        // shows that nothing was made.
        EXPECT_EQ(tree(folder), c.after) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.out)) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(u'❌')) << "errors belong on standard error";
        if (QStringList(c.args).contains(QStringLiteral("-q"))) {
            EXPECT_EQ(run.out, QString());
        }
    }
    // The replaced output really is the new result, not the clip it was.
    const QString folder = dir_.file(QStringLiteral("case2"));
    // Both of the first two rows expect the same file names, so just the bytes can show that
    // --overwrite had an effect. case2 is the second row's folder as long as no other test in the
    // process has called fresh before this one.
    EXPECT_NE(read_file(folder + QStringLiteral("/b.mp4")), read_file(clip_));
}

TEST_F(CliConventionsTest, JsonIsOneObjectALineAndItsSummaryCountsTheFiles) {
    // One input for each way to end: a and b are done, c is skipped because o/c_x2.mp4 is already
    // there, and broken.mp4, written below, fails.
    const QString folder = fresh({"a.mp4", "b.mp4", "c.mp4", "o/c_x2.mp4"});
    testing::write_file(folder + QStringLiteral("/broken.mp4"), "not a video");
    const CliRun run = run_cli({"video", "a.mp4", "b.mp4", "c.mp4", "broken.mp4", "--factor", "2",
                                "--level", "0", "--out-dir", "o", "--json", "-j", "2"},
                               folder);
    EXPECT_EQ(run.exit_code, 1);
    // Two jobs run at once, so events of different files can mix; collecting them by input makes
    // the comparison independent of their order.
    std::map<QString, QString> state;  // by input
    QJsonObject summary;
    int progress = 0;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        // Each line has to parse alone, so a plain message slipping in among the events would fail
        // here.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        const QString kind = event[QStringLiteral("event")].toString();
        if (kind == QStringLiteral("ended")) {
            state[event[QStringLiteral("input")].toString()] =
                event[QStringLiteral("state")].toString();
            // The keys must be there however the file ended, so a reader of the events need not
            // treat failed or skipped files differently.
            for (const char* key : {"output", "frames", "seconds", "error"})
                EXPECT_TRUE(event.contains(QString::fromLatin1(key))) << line.toStdString();
            if (event[QStringLiteral("input")] == QStringLiteral("a.mp4")) {
                // The clip has 6 frames with 5 gaps between them, and factor 2 fills each gap
                // once: 6 + 5 = 11.
                EXPECT_EQ(event[QStringLiteral("frames")].toInt(), 11);
            }
        }
        progress += kind == QStringLiteral("progress");
        if (kind == QStringLiteral("summary"))
            summary = event;
    }
    EXPECT_EQ(
        state,
        (std::map<QString, QString>{
            {"a.mp4", "done"}, {"b.mp4", "done"}, {"broken.mp4", "failed"}, {"c.mp4", "skipped"}}));
    EXPECT_GT(progress, 0);
    // The default of -1 tells a missing key from a real zero: without it, a summary lacking
    // "stopped" would pass as 0. The four outcomes add up to the total, 2 + 1 + 1 + 0 = 4.
    for (const auto& [key, count] :
         {std::pair{"total", 4}, {"done", 2}, {"failed", 1}, {"skipped", 1}, {"stopped", 0}})
        EXPECT_EQ(summary[QString::fromLatin1(key)].toInt(-1), count) << key;
    // Asking for JSON does not move the errors: they are still told on standard error for a person
    // to read.
    EXPECT_TRUE(run.err.contains(QStringLiteral("broken.mp4"))) << run.err.toStdString();
}

// Each stop signal ends the run cleanly, with 128 + its number: the running file stopped, the
// others never started, nothing half-written left.
TEST_F(CliConventionsTest, StopSignalsEndCleanlyWithTheirOwnExitCode) {
    ScratchDir sources;
    // Long on purpose: 250 frames at factor 8 become 1993, so the signal arrives while the first
    // file is still being worked on. The fixture's six-frame clip could be over too soon.
    const QString clip =
        testing::make_test_clip(sources, QStringLiteral("long.mp4"), 320, 240, 25, 250);
    // By their usual numbers these give 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const QString folder = fresh({});
        for (const QString& name : {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")})
            ASSERT_TRUE(QFile::copy(clip, folder + u'/' + name));
        QProcess cli;
        cli.setWorkingDirectory(folder);
        cli.start(QStringLiteral(CORVANTA_CLI),
                  {"video", "a.mp4", "b.mp4", "--out-dir", "o", "--factor", "8", "--json"});
        ASSERT_TRUE(cli.waitForStarted());
        QString said;
        // Waiting for a progress event, and not for a fixed time, shows that a job has really
        // begun. The text is gathered in said because one read may end in the middle of a word.
        while (!said.contains(QStringLiteral("\"progress\"")) && cli.state() == QProcess::Running)
            if (cli.waitForReadyRead(1000))
                said += QString::fromUtf8(cli.readAllStandardOutput());
        ::kill(static_cast<pid_t>(cli.processId()), signal);
        ASSERT_TRUE(cli.waitForFinished(60000));
        // Reading takes the text out of the buffer, so the rest is added to what the loop already
        // collected.
        said += QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 128 + signal) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("\"state\":\"stopped\""))) << said.toStdString();
        // The summary counts both the file that was running and the one that never started.
        EXPECT_TRUE(said.contains(QStringLiteral("\"stopped\":2"))) << said.toStdString();
        EXPECT_EQ(tree(folder + QStringLiteral("/o")), QStringList());
    }
}

// A reader that goes away (`corvanta-cli … | head -1`) costs the rest of the text, never the
// job: the file is still made whole and the run ends as it would have.
TEST_F(CliConventionsTest, AClosedStandardOutputNeverKillsAJob) {
    const QString folder = fresh({"a.mp4"});
    QProcess cli;
    cli.setWorkingDirectory(folder);
    cli.start(QStringLiteral(CORVANTA_CLI), {"video", "a.mp4", "-o", "b.mp4", "--factor", "2"});
    ASSERT_TRUE(cli.waitForStarted());
    // Closes the reading end of the pipe, so a later write by the program fails, and by default
    // raises SIGPIPE, which would end it. Standard error stays open and can still explain a
    // failure below.
    cli.closeReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The full 11 frames show that the job ran to its end and did not stop early with a readable
    // but shorter file.
    EXPECT_EQ(testing::probe_frame_count(folder + QStringLiteral("/b.mp4")), 11);
}

}  // namespace
}  // namespace corvanta
