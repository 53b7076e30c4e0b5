// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include "support/fake_program.h"
#include "support/media_fixtures.h"

// The command-line tool as a user's terminal drives it: Ctrl-C goes to its whole process group,
// kill -9 gives it no chance to clean up. Neither may leave an ffmpeg running, a replaced
// output behind a success, or our files behind after the next start.
namespace corvanta {
namespace {

using testing::folder_entries;
using testing::kSlowMergeFfmpeg;
using testing::processes_mentioning;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

class CliLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
        for (const QString& folder : {out_folder(), temp_folder(), bin()})
            ASSERT_TRUE(QDir().mkpath(folder));
        write_file(bin() + QStringLiteral("/ffmpeg"), kSlowMergeFfmpeg);
        QFile::setPermissions(bin() + QStringLiteral("/ffmpeg"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString out_folder() const { return dir_.file(QStringLiteral("输出")); }
    QString temp_folder() const { return dir_.file(QStringLiteral("tmp")); }
    QString bin() const { return dir_.file(QStringLiteral("bin")); }

    // Its own temporary folder, so that what it leaves can be told apart from
    // everything else on the machine, and the slow merge first on the search path. In its own
    // process group, as a shell runs a foreground command: the test can then press "Ctrl-C".
    void start(QProcess& cli, const QStringList& args, bool slow_merge = false) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp_folder());
        if (slow_merge)
            env.insert(QStringLiteral("PATH"), bin() + u':' + env.value(QStringLiteral("PATH")));
        cli.setProcessEnvironment(env);
        cli.setChildProcessModifier([] { ::setpgid(0, 0); });
        cli.start(QStringLiteral(CORVANTA_CLI), args);
        ASSERT_TRUE(cli.waitForStarted());
    }

    // Reads the tool's standard output until a line holds `text`; returns all read so far.
    static QString wait_for_line(QProcess& cli, const QString& text, QString& said) {
        QElapsedTimer clock;
        clock.start();
        while (!said.contains(text) && cli.state() == QProcess::Running &&
               clock.elapsed() < 120000) {
            cli.waitForReadyRead(50);
            said += QString::fromUtf8(cli.readAllStandardOutput());
        }
        return said;
    }

    // Our processes die with the tool; give the kernel a moment to deliver that.
    QStringList ours_running() const {
        QElapsedTimer clock;
        clock.start();
        QStringList running = processes_mentioning(dir_.path());
        while (!running.isEmpty() && clock.elapsed() < 5000) {
            QThread::msleep(20);
            running = processes_mentioning(dir_.path());
        }
        return running;
    }

    // What the next start finds: it runs a command that fails at once, having first cleaned up.
    void next_start() const {
        QProcess again;
        start(again, {QStringLiteral("image"), dir_.file(QStringLiteral("none.png")),
                      dir_.file(QStringLiteral("none_out.png"))});
        ASSERT_TRUE(again.waitForFinished(60000));
    }

    ScratchDir dir_;
};

namespace {
// Whether a job's hidden interim file beside its output has something in it.
bool part_growing(const QString& folder) {
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (info.fileName().contains(QStringLiteral(".part-")) && info.size() > 0)
            return true;
    return false;
}
}  // namespace

// Ctrl-C while the video and its sound are being written into the hidden file beside the
// output: the tool stops, removes that file and leaves the old output as it was.
TEST_F(CliLifecycleTest, CtrlCWhileWritingStopsAndLeavesTheOldOutput) {
    const QString clip = testing::make_test_clip(dir_, QStringLiteral("声 clip.mp4"), 320, 240, 25,
                                                 250, QStringLiteral("aac"));
    const QString output = out_folder() + QStringLiteral("/结果.mp4");
    write_file(output, "the old result");
    QProcess cli;
    start(cli,
          {QStringLiteral("video"), clip, output, QStringLiteral("--factor"), QStringLiteral("2"),
           QStringLiteral("--level"), QStringLiteral("0"), QStringLiteral("--overwrite")},
          false);
    QElapsedTimer clock;
    clock.start();
    while (!part_growing(out_folder()) && cli.state() == QProcess::Running &&
           clock.elapsed() < 120000)
        QThread::msleep(10);
    ASSERT_EQ(cli.state(), QProcess::Running) << "the job ended before Ctrl-C could come";
    ::kill(-static_cast<pid_t>(cli.processId()), SIGINT);  // the terminal's Ctrl-C
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QString said = QString::fromUtf8(cli.readAllStandardOutput());

    EXPECT_EQ(cli.exitCode(), 130) << said.toStdString();
    EXPECT_EQ(read_file(output), QByteArray("the old result"));
    EXPECT_FALSE(said.contains(QStringLiteral("视频处理完成!"))) << said.toStdString();
    EXPECT_EQ(folder_entries(out_folder()), QStringList{QStringLiteral("结果.mp4")});
    EXPECT_EQ(folder_entries(temp_folder()), QStringList());
    EXPECT_EQ(ours_running(), QStringList());
}

// kill -9 in the middle of a conversion (ffmpeg) and of a video job (FFmpeg's libraries): any
// ffmpeg dies with the tool, and the next start removes the ".part" file and the temporary files the killed run left.
TEST_F(CliLifecycleTest, KillNineLeavesNoFfmpegAndTheNextStartCleansUp) {
    const QString clip = testing::make_test_clip(dir_, QStringLiteral("长 clip.mp4"), 320, 240, 25,
                                                 250, QStringLiteral("aac"));
    struct Case {
        const char* what;
        QStringList args;
        bool slow_merge;
        std::function<bool()> in_the_middle;
    };
    const auto writing = [&] { return part_growing(out_folder()); };
    const Case cases[] = {
        {"convert",
         {QStringLiteral("convert"), clip, out_folder() + QStringLiteral("/转换.mkv"),
          QStringLiteral("--quality"), QStringLiteral("high")},
         false,
         writing},
        {"video, while writing the video and its sound",
         {QStringLiteral("video"), clip, out_folder() + QStringLiteral("/结果.mp4"),
          QStringLiteral("--factor"), QStringLiteral("2"), QStringLiteral("--level"),
          QStringLiteral("0"), QStringLiteral("--method"), QStringLiteral("linear")},
         false,
         writing},
    };
    for (const Case& c : cases) {
        QProcess cli;
        start(cli, c.args, c.slow_merge);
        QElapsedTimer clock;
        clock.start();
        while (!c.in_the_middle() && cli.state() == QProcess::Running && clock.elapsed() < 120000) {
            QThread::msleep(10);
        }
        ASSERT_EQ(cli.state(), QProcess::Running)
            << c.what << ": ended before it could be killed: " << cli.readAll().toStdString();
        cli.kill();
        ASSERT_TRUE(cli.waitForFinished());
        EXPECT_EQ(ours_running(), QStringList()) << c.what;

        next_start();
        EXPECT_EQ(folder_entries(out_folder()), QStringList()) << c.what;
        EXPECT_EQ(folder_entries(temp_folder()), QStringList()) << c.what;
    }
}

}  // namespace
}  // namespace corvanta
