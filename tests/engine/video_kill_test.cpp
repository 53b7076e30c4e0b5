// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"

// The command-line tool runs the same video job as the window. Killed outright in the middle of
// it (no chance to clean up), it must leave nothing at the output path: the video grows under a
// hidden name beside it, which the next start removes; and the same job run again must work.
namespace corvanta {
namespace {

using testing::folder_entries;
using testing::ScratchDir;

// Whether the job is streaming: its hidden interim video beside the output has frames in it.
bool interim_video_growing(const QString& folder) {
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({QStringLiteral(".*.mp4")}, QDir::Files | QDir::Hidden)) {
        if (info.size() > 0)
            return true;
    }
    return false;
}

class VideoKillTest : public ::testing::Test {
protected:
    // Long enough that the job is still running a good while after the kill's earliest moment,
    // however fast the in-between frames get.
    static constexpr int kFrames = 400;

    void SetUp() override {
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
        ASSERT_TRUE(QDir().mkpath(out_folder()));
        ASSERT_TRUE(QDir().mkpath(temp_folder()));
        clip_ = testing::make_test_clip(source_, QStringLiteral("长 片.mp4"), 160, 96, 25, kFrames,
                                        QStringLiteral("aac"));
    }

    QString out_folder() const { return source_.file(QStringLiteral("输出")); }
    QString temp_folder() const { return source_.file(QStringLiteral("tmp")); }
    QString output() const { return out_folder() + QStringLiteral("/结果.mp4"); }

    // The job's own temporary folder, so what it leaves there can be told apart from the rest
    // of the machine's.
    void start(QProcess& cli) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp_folder());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(CORVANTA_CLI),
                  {QStringLiteral("video"), clip_, output(), QStringLiteral("--factor"),
                   QStringLiteral("2"), QStringLiteral("--level"), QStringLiteral("2"),
                   QStringLiteral("--overwrite")});
        ASSERT_TRUE(cli.waitForStarted());
    }

    ScratchDir source_;
    QString clip_;
};

TEST_F(VideoKillTest, KilledMidJobLeavesTheOutputFolderAloneAndTheNextRunWorks) {
    QProcess cli;
    start(cli);
    QElapsedTimer clock;
    clock.start();
    // Into the frames: the interim video has some. Waiting on the process (rather than
    // sleeping) keeps its state current, so a job that ends first is reported as such instead
    // of being "killed" after it has finished; a fixed delay before the kill outlasted the
    // whole job on a fast machine.
    while (!interim_video_growing(out_folder()) && cli.state() == QProcess::Running &&
           clock.elapsed() < 60000) {
        cli.waitForFinished(5);
    }
    ASSERT_EQ(cli.state(), QProcess::Running)
        << "the job ended before it could be killed: " << cli.readAll().toStdString();
    cli.kill();  // SIGKILL: no handler, no clean-up
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);

    EXPECT_FALSE(QFileInfo::exists(output()));
    for (const QString& name : folder_entries(out_folder()))
        EXPECT_TRUE(name.startsWith(QStringLiteral(".结果.part-"))) << name.toStdString();
    for (const QString& name : folder_entries(temp_folder()))
        EXPECT_TRUE(name.startsWith(QStringLiteral("corvanta-run-"))) << name.toStdString();

    // Run again, watching the output folder: nothing but the finished file and hidden interim
    // files may ever show there, or a kill at that moment would have left something in sight.
    QProcess again;
    start(again);
    QStringList seen;
    QElapsedTimer run_clock;
    run_clock.start();
    while (again.state() != QProcess::NotRunning) {
        ASSERT_LT(run_clock.elapsed(), 300000);
        again.waitForFinished(5);
        for (const QString& name : folder_entries(out_folder()))
            if (!seen.contains(name))
                seen << name;
    }
    for (const QString& name : seen) {
        EXPECT_TRUE(name == QStringLiteral("结果.mp4") ||
                    name.startsWith(QStringLiteral(".结果.part-")))
            << name.toStdString();
    }
    const QString said = QString::fromUtf8(again.readAllStandardOutput());
    ASSERT_EQ(again.exitCode(), 0)
        << said.toStdString() << again.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("视频处理完成!"))) << said.toStdString();
    EXPECT_EQ(folder_entries(out_folder()), QStringList{QStringLiteral("结果.mp4")});
    EXPECT_EQ(testing::probe_frame_count(output()), (kFrames - 1) * 2 + 1);
    // The killed run's temporary files went when the second one started; its own at its end.
    EXPECT_EQ(folder_entries(temp_folder()).filter(QStringLiteral("corvanta-run-")), QStringList());
}

}  // namespace
}  // namespace corvanta
