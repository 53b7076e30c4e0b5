// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"

// corvanta-cli with several files: what lands in the output folder, what it says about each
// file, its exit status, and that it never replaces what is already there unless told to.
namespace corvanta {
namespace {

using testing::folder_entries;
using testing::read_file;
using testing::ScratchDir;

// Runs the real command-line program on small generated media and judges it from outside, by its
// exit status, its two output streams and the files it leaves. Tests that can wait for the end go
// through run_cli, which splits the streams into lines so that lines_starting can count the
// reports carrying one marker. Tests that must step in while a job runs drive a QProcess
// themselves. The fixture gives each test a scratch folder with clips as the input folder and out
// as the usual place for results, and the program runs inside it, so the arguments can be
// relative.
struct CliRun {
    int exit_code = -1;
    QStringList lines;  // standard output, line by line
    QString errors;
    QStringList error_lines;
};

// The folder becomes the working directory, which is what makes arguments such as clips and out
// point into the test's own scratch folder.
CliRun run_cli(const QStringList& args, const QString& folder) {
    const testing::ProgramRun run =
        testing::run_program(QStringLiteral(CORVANTA_CLI), args, folder);
    return {run.exit_code, testing::lines_of(run.out), run.err, testing::lines_of(run.err)};
}

// A file's report opens with its marker, so the number of lines found is a number of files: ✅
// done, ❌ failed, ⏭️ skipped, ⏹️ stopped. Failures are looked for in error_lines, the others in
// lines.
QStringList lines_starting(const QStringList& lines, const QString& marker) {
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(marker))
            out << line;
    return out;
}

// Real footage where Debian's opencv-doc is installed, ffmpeg's test pattern otherwise.
QString make_clip(const ScratchDir& dir, const QString& name, const QString& real_source) {
    // Both sources end up as ten frames, so the frame counts the callers expect hold whether or
    // not the sample footage is installed.
    const QString real = testing::opencv_doc_file(real_source);
    if (!QFileInfo::exists(real))
        return testing::make_test_clip(dir, name, 160, 120, 10, 10);
    // The -2 lets ffmpeg work out a height that keeps the proportions and is even, as libx264
    // needs for its usual pixel format.
    testing::run_ffmpeg({QStringLiteral("-i"), real, QStringLiteral("-frames:v"),
                         QStringLiteral("10"), QStringLiteral("-vf"),
                         QStringLiteral("scale=160:-2"), QStringLiteral("-c:v"),
                         QStringLiteral("libx264"), QStringLiteral("-an"), dir.file(name)});
    return dir.file(name);
}

// GoogleTest builds a new fixture object for each test, so dir_ starts empty each time and no test
// sees another's outputs.
class CliBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test's body from running, so the tests need no
        // check of their own.
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
        ASSERT_TRUE(QDir().mkpath(dir_.file(QStringLiteral("clips"))));
    }
    QString clips() const { return dir_.file(QStringLiteral("clips")); }
    // Just a path: SetUp makes clips but not this folder, so a run normally has to create it.
    QString out() const { return dir_.file(QStringLiteral("out")); }
    ScratchDir dir_;
};

TEST_F(CliBatchTest, ThreeClipsOneBrokenThenARerunSkipsWhatExists) {
    // The originals stay outside clips, since anything with a video's ending in there would be
    // taken as one more input.
    ScratchDir sources;
    const QString walk =
        make_clip(sources, QStringLiteral("walk.mp4"), QStringLiteral("vtest.avi"));
    const QString mega =
        make_clip(sources, QStringLiteral("mega.mov"), QStringLiteral("Megamind.avi"));
    // A space and characters outside ASCII have to survive the arguments, the folder listing, the
    // output name and the encoder.
    ASSERT_TRUE(QFile::copy(walk, clips() + QStringLiteral("/行人 walk.mp4")));
    ASSERT_TRUE(QFile::copy(mega, clips() + QStringLiteral("/mega.mov")));
    // A real clip cut off after its first bytes: the container cannot be read.
    QFile broken(clips() + QStringLiteral("/broken.mp4"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(read_file(walk).left(3000));
    // Closing flushes the bytes, so the program started below finds the whole 3000 on disk.
    broken.close();

    // Shared by the three runs; the first adds --jobs and the last --overwrite, so what differs
    // between their results comes from those and from what is already in out.
    const QStringList args{QStringLiteral("video"),     QStringLiteral("clips"),
                           QStringLiteral("--out-dir"), QStringLiteral("out"),
                           QStringLiteral("--factor"),  QStringLiteral("2"),
                           QStringLiteral("--level"),   QStringLiteral("0")};
    // With two jobs at once the files may end in either order, so the checks below count lines and
    // do not compare their sequence.
    const CliRun first =
        run_cli(args + QStringList{QStringLiteral("--jobs"), QStringLiteral("2")}, dir_.path());
    // One failed file is enough for status 1, even though the other two succeed.
    EXPECT_EQ(first.exit_code, 1) << first.lines.join(u'\n').toStdString();
    // The whole listing is compared, so a leftover from broken.mp4 would show as well. The .mov
    // input becomes .mp4 because the ending follows the encoder and not the input.
    EXPECT_EQ(folder_entries(out()),
              (QStringList{QStringLiteral("mega_x2.mp4"), QStringLiteral("行人 walk_x2.mp4")}));
    const QStringList failures = lines_starting(first.error_lines, QStringLiteral("❌"));
    // Has to stop the test on a mismatch, since failures[0] below would be out of range on an
    // empty list.
    ASSERT_EQ(failures.size(), 1) << first.lines.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("broken.mp4"))) << failures[0].toStdString();
    EXPECT_EQ(lines_starting(first.lines, QStringLiteral("✅")).size(), 2);
    ASSERT_FALSE(first.lines.isEmpty());
    // The summary reads: 3 files in total, 2 succeeded, 1 failed, 0 skipped. Matching just the
    // start leaves room for more text after the counts.
    EXPECT_TRUE(
        first.lines.last().startsWith(QStringLiteral("📊 共 3 个文件: 成功 2, 失败 1, 跳过 0")))
        << first.lines.last().toStdString();
    // Each output is a whole video at twice the frames: 10 source frames give 19.
    EXPECT_EQ(testing::probe_frame_count(out() + QStringLiteral("/mega_x2.mp4")), 19);
    // Doubling puts one new frame into each gap between neighbours and none after the last: 10
    // frames have 9 gaps, so 10 + 9 = 19.
    EXPECT_EQ(testing::probe_frame_count(out() + QStringLiteral("/行人 walk_x2.mp4")), 19);

    // The results of the first run stay as they are: neither replaced nor counted as failures.
    const QByteArray kept = read_file(out() + QStringLiteral("/mega_x2.mp4"));
    const CliRun again = run_cli(args, dir_.path());
    // Still 1, because broken.mp4 has no output to be skipped for and so is tried and fails again.
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(lines_starting(again.lines, QStringLiteral("⏭️")).size(), 2)
        << again.lines.join(u'\n').toStdString();
    EXPECT_EQ(lines_starting(again.lines, QStringLiteral("✅")).size(), 0);
    EXPECT_EQ(lines_starting(again.error_lines, QStringLiteral("❌")).size(), 1);
    EXPECT_TRUE(again.lines.last().contains(QStringLiteral("成功 0, 失败 1, 跳过 2")));
    // Comparing the bytes catches a file rewritten under the same name, which the folder listing
    // alone would not show.
    EXPECT_EQ(read_file(out() + QStringLiteral("/mega_x2.mp4")), kept);
    EXPECT_EQ(folder_entries(out()).size(), 2);

    const CliRun replaced = run_cli(args + QStringList{QStringLiteral("--overwrite")}, dir_.path());
    EXPECT_EQ(replaced.exit_code, 1);
    EXPECT_EQ(lines_starting(replaced.lines, QStringLiteral("✅")).size(), 2)
        << replaced.lines.join(u'\n').toStdString();
    // Still two entries: the new results took the old names and were not put beside them under
    // other ones.
    EXPECT_EQ(folder_entries(out()).size(), 2);
}

// Pictures are quick, so the naming rules are checked on them: where each output goes, what
// it is called, which files a folder contributes, and the one-file form that still takes an
// explicit output.
TEST_F(CliBatchTest, OutputsAreNamedAsTheWindowNamesThem) {
    const QString baboon = testing::opencv_doc_file(QStringLiteral("baboon.jpg"));
    // ffmpeg chooses the picture format from the ending of the path, so this one helper makes both
    // the PNG and the JPEG inputs.
    const auto picture = [&](const QString& name) {
        const QString path = clips() + u'/' + name;
        if (QFileInfo::exists(baboon)) {
            testing::run_ffmpeg({QStringLiteral("-i"), baboon, QStringLiteral("-vf"),
                                 QStringLiteral("scale=64:64"), path});
        } else {
            // The test pattern has no end of its own; -frames:v 1 stops it after a single picture.
            testing::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), QStringLiteral("testsrc2=size=64x64"),
                                 QStringLiteral("-frames:v"), QStringLiteral("1"), path});
        }
    };
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.jpg"));
    picture(QStringLiteral("b.png"));             // shares b.jpg's name once converted
    picture(QStringLiteral("old_enhanced.png"));  // an earlier result: not an input again
    // Unlike old_enhanced.png this one is still an input for the image command, as
    // old_converted_enhanced.png in the first row shows: a command passes over its own kind of
    // result, not another's.
    picture(QStringLiteral("old_converted.png"));
    QFile notes(clips() + QStringLiteral("/notes.txt"));  // not a picture: not an input
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    // The rows share the clips folder and run in order. The first takes the folder as a whole; the
    // later ones name their files, so the a_enhanced.png that the second row leaves in clips
    // cannot reach them.
    struct Case {
        const char* what;
        QStringList args;
        int exit_code;
        QString folder;           // where the outputs land
        QStringList new_entries;  // what the run added there
    };
    const QString c = QStringLiteral("clips");
    // Whether two inputs clash depends on the output's ending: b.jpg and b.png stay apart as
    // b_enhanced.jpg and b_enhanced.png, but --to webp gives both b_converted.webp. The first one
    // gets the name, the second fails, and the run ends with 1 although a and b were made.
    const Case cases[] = {
        {"enhanced pictures into a folder keep their format",
         {QStringLiteral("image"), c, QStringLiteral("--out-dir"), QStringLiteral("o1"),
          QStringLiteral("--level"), QStringLiteral("1")},
         0,
         QStringLiteral("o1"),
         {QStringLiteral("a_enhanced.png"), QStringLiteral("b_enhanced.jpg"),
          QStringLiteral("b_enhanced.png"), QStringLiteral("old_converted_enhanced.png")}},
        {"one picture without a folder lands beside its input",
         {QStringLiteral("image"), QStringLiteral("clips/a.png"), QStringLiteral("--level"),
          QStringLiteral("0")},
         0,
         c,
         {QStringLiteral("a_enhanced.png")}},
        {"--to per kind (mkv for videos, webp for pictures); two inputs meeting on one name fail "
         "the second",
         {QStringLiteral("convert"), QStringLiteral("clips/a.png"), QStringLiteral("clips/b.jpg"),
          QStringLiteral("clips/b.png"), QStringLiteral("--to"), QStringLiteral("mkv"),
          QStringLiteral("--to"), QStringLiteral("webp"), QStringLiteral("--out-dir"),
          QStringLiteral("o2")},
         1,
         QStringLiteral("o2"),
         {QStringLiteral("a_converted.webp"), QStringLiteral("b_converted.webp")}},
        {"the one-file form writes exactly the named output",
         {QStringLiteral("image"), QStringLiteral("clips/b.jpg"), QStringLiteral("o3/x.bmp"),
          QStringLiteral("--level"), QStringLiteral("0")},
         0,
         QStringLiteral("o3"),
         {QStringLiteral("x.bmp")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QString folder = dir_.file(test.folder);
        // The second row writes into clips, which already holds the inputs, so what counts is the
        // difference between the listings before and after.
        const QStringList before = folder_entries(folder);
        const CliRun run = run_cli(test.args, dir_.path());
        EXPECT_EQ(run.exit_code, test.exit_code)
            << run.lines.join(u'\n').toStdString() << run.errors.toStdString();
        QStringList added;
        for (const QString& name : folder_entries(folder))
            if (!before.contains(name))
                added << name;
        EXPECT_EQ(added, test.new_entries) << run.lines.join(u'\n').toStdString();
    }
}

// Options are checked before any file is touched: exit 2 and nothing written. A well-formed
// line on a missing input gets as far as the file (exit 1), which shows it was understood.
TEST_F(CliBatchTest, OptionsAreCheckedBeforeAnyFile) {
    const QString v = QStringLiteral("video");
    const QString in = QStringLiteral("missing.mp4");
    // The folder o does not exist either, so finding it after a run would show that something had
    // been written.
    const QString out = QStringLiteral("o/x.mp4");
    // A rate may be a fraction or a decimal, but not zero, a division by zero or a word. --fps
    // with --factor, and --to with a named output, are each refused as a pair, though either
    // option is accepted alone elsewhere.
    const struct {
        QStringList args;
        int exit_code;
    } cases[] = {
        {{v, in, out, QStringLiteral("--fps"), QStringLiteral("60000/1001")}, 1},
        {{v, in, out, QStringLiteral("--fps"), QStringLiteral("59.94")}, 1},
        {{v, in, out, QStringLiteral("--slowmo"), QStringLiteral("4")}, 1},
        {{v, in, out, QStringLiteral("--fps"), QStringLiteral("0")}, 2},
        {{v, in, out, QStringLiteral("--fps"), QStringLiteral("60/0")}, 2},
        {{v, in, out, QStringLiteral("--fps"), QStringLiteral("sixty")}, 2},
        {{v, in, out, QStringLiteral("--fps"), QStringLiteral("60"), QStringLiteral("--factor"),
          QStringLiteral("2")},
         2},
        {{v, in, out, QStringLiteral("--slowmo"), QStringLiteral("1")}, 2},
        {{v, in, QStringLiteral("--jobs"), QStringLiteral("0")}, 2},
        {{v, in, QStringLiteral("--out-dir")}, 2},
        {{QStringLiteral("convert"), in, QStringLiteral("--to"), QStringLiteral("xyz")}, 2},
        {{QStringLiteral("convert"), in, QStringLiteral("o/y.png"), QStringLiteral("--to"),
          QStringLiteral("png")},
         2},
        {{QStringLiteral("image"), in, QStringLiteral("--bogus")}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = run_cli(c.args, dir_.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors.toStdString();
        // This holds for the lines that end with 1 too: an input that is not there must not leave
        // an empty output folder behind.
        EXPECT_FALSE(QFileInfo::exists(dir_.file(QStringLiteral("o"))));
    }
}

// The look at the start is not the end of the promise: a file that appears at an output while
// its job runs is the user's too. It stays as it was, the result is dropped, and the batch says
// the file was skipped, not done; the other file of the batch is done as usual.
TEST_F(CliBatchTest, AnOutputThatAppearsDuringItsJobIsKeptAndTheJobSkipped) {
    ScratchDir sources;
    // 250 frames at factor 8 make 249 × 8 + 1 = 1993, which keeps the job busy long enough for a
    // file to appear meanwhile.
    const QString clip = testing::make_test_clip(sources, QStringLiteral("long.mp4"), 320, 240, 25,
                                                 250, QStringLiteral("aac"));
    ASSERT_TRUE(QFile::copy(clip, clips() + QStringLiteral("/a.mp4")));
    // short.mp4 is made in dir_ itself, outside clips, so just its copy b.mp4 becomes an input.
    ASSERT_TRUE(
        QFile::copy(make_clip(dir_, QStringLiteral("short.mp4"), QStringLiteral("vtest.avi")),
                    clips() + QStringLiteral("/b.mp4")));
    // A temporary folder of the test's own, so that leftovers can be looked for at the end without
    // meeting those of other programs.
    const QString temp = dir_.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_TRUE(QDir().mkpath(out()));

    QProcess cli;
    cli.setWorkingDirectory(dir_.path());
    // The environment set on a QProcess replaces the inherited one, so it starts as a copy of the
    // current one and changes TMPDIR alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CORVANTA_CLI),
              {QStringLiteral("video"), QStringLiteral("clips"), QStringLiteral("--out-dir"),
               QStringLiteral("out"), QStringLiteral("--factor"), QStringLiteral("8")});
    ASSERT_TRUE(cli.waitForStarted());
    // The first file's frames are being written under a hidden name beside its output: well
    // past any look at its output, and many seconds before its end.
    const auto frames_flowing = [&] {
        // The hidden name has to be asked for with QDir::Hidden, or the listing would leave it
        // out. An empty file does not count, as it shows that the output was opened but not that
        // frames arrive.
        for (const QFileInfo& info : QDir(out()).entryInfoList(QDir::Files | QDir::Hidden))
            if (info.fileName().contains(QStringLiteral(".part-")) && info.size() > 0)
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    // waitForFinished serves as a 20 ms pause that also lets QProcess notice an early end; the
    // loop gives up after two minutes.
    while (!frames_flowing() && cli.state() == QProcess::Running && clock.elapsed() < 120000)
        cli.waitForFinished(20);
    ASSERT_EQ(cli.state(), QProcess::Running) << cli.readAll().toStdString();
    const QString appeared = out() + QStringLiteral("/a_x8.mp4");
    // The final name must still be free, or the file written next would not be one that appeared
    // during the job.
    ASSERT_FALSE(QFileInfo::exists(appeared));
    testing::write_file(appeared, "saved here by the user meanwhile");
    ASSERT_TRUE(cli.waitForFinished(300000));

    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString said = lines.join(u'\n');
    // A skipped file is not a failure, so a batch of one done and one skipped ends with 0.
    EXPECT_EQ(cli.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(read_file(appeared), QByteArray("saved here by the user meanwhile"));
    EXPECT_EQ(lines_starting(lines, QStringLiteral("⏭️")).size(), 1) << said.toStdString();
    // value(0) gives an empty string for an empty list, so a missing line fails the check instead
    // of reading out of range.
    EXPECT_TRUE(
        lines_starting(lines, QStringLiteral("⏭️")).value(0).contains(QStringLiteral("a.mp4")))
        << said.toStdString();
    EXPECT_EQ(lines_starting(lines, QStringLiteral("✅")).size(), 1) << said.toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("成功 1, 失败 0, 跳过 1")))
        << said.toStdString();
    EXPECT_EQ(folder_entries(out()),
              (QStringList{QStringLiteral("a_x8.mp4"), QStringLiteral("b_x8.mp4")}));
    // Looks just at names containing corvanta, so entries other programs might leave there do not
    // matter.
    EXPECT_EQ(folder_entries(temp).filter(QStringLiteral("corvanta")), QStringList());
}

TEST_F(CliBatchTest, CtrlCStopsTheRunningFileCleanlyAndSkipsTheRest) {
    ScratchDir sources;
    const QString clip = testing::make_test_clip(sources, QStringLiteral("long.mp4"), 320, 240, 25,
                                                 250, QStringLiteral("aac"));
    // Three equally long files, so that two of them are still waiting when the signal comes.
    for (const QString& name :
         {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")})
        ASSERT_TRUE(QFile::copy(clip, clips() + u'/' + name));

    QProcess cli;
    cli.setWorkingDirectory(dir_.path());
    cli.start(QStringLiteral(CORVANTA_CLI),
              {QStringLiteral("video"), QStringLiteral("clips"), QStringLiteral("--out-dir"),
               QStringLiteral("out"), QStringLiteral("--factor"), QStringLiteral("8")});
    ASSERT_TRUE(cli.waitForStarted());
    QThread::msleep(1500);  // well into the first file, which takes many seconds
    ASSERT_EQ(cli.state(), QProcess::Running) << cli.readAll().toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(60000));
    // A process ended by the signal itself would be reported as CrashExit; NormalExit means the
    // program caught it and returned on its own.
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    // The shell's convention for a signal: 128 + 2 for SIGINT.
    EXPECT_EQ(cli.exitCode(), 130);
    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The files that never started are reported as stopped too: a.mp4 plus b.mp4 and c.mp4 make
    // three.
    EXPECT_EQ(lines_starting(lines, QStringLiteral("⏹️")).size(), 3)
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("a.mp4: 已停止")));
    EXPECT_EQ(lines_starting(lines, QStringLiteral("✅")).size(), 0);
    EXPECT_EQ(folder_entries(out()), QStringList());  // nothing half-written left behind
}

}  // namespace
}  // namespace corvanta
