// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include "engine/platform/leftovers.h"
#include "support/fake_dialogs.h"
#include "support/fake_program.h"
#include "support/media_fixtures.h"

// kill -9 of the window in the middle of a job that runs ffmpeg. The window is this very test
// program, started again as a child that opens it offscreen and starts the job; the parent
// kills it outright, then checks the process table and what the next start cleans up.
namespace corvanta {
namespace {

using testing::folder_entries;
using testing::kSlowMergeFfmpeg;
using testing::processes_mentioning;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

const char* const kChildKind = "CORVANTA_WINDOW_JOB";

// The child: the window with one job under way, until it is killed.
TEST(WindowKill, ChildRunsAJobUntilKilled) {
    const QString kind = qEnvironmentVariable(kChildKind);
    if (kind.isEmpty())
        GTEST_SKIP() << "only run as the child of WindowKill.KillNineLeavesNoFfmpegAndNoFiles";
    Window w;
    const QString input = qEnvironmentVariable("CORVANTA_WINDOW_INPUT");
    const QString output = qEnvironmentVariable("CORVANTA_WINDOW_OUTPUT");
    if (kind == QStringLiteral("convert")) {
        ConvertTab& tab = *w.app->convert_frame;
        tab.set_convert_input_path(input);
        tab.set_convert_output_path(output);
        tab.convert_quality_row()->set_value(QStringLiteral("high"));
        tab.start_format_conversion();
    } else {
        VideoTab& tab = *w.app->video_frame;
        tab.set_input_path(input);
        tab.set_output_path(output);
        tab.interpolation_row()->set_value(2);
        tab.enhancement_row()->set_value(0);
        tab.start_video_processing();
    }
    wait_until([] { return false; }, 600000);
}

TEST(WindowKill, KillNineLeavesNoFfmpegAndNoFiles) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    ScratchDir dir;
    const QString out = dir.file(QStringLiteral("输出"));
    const QString temp = dir.file(QStringLiteral("tmp"));
    const QString bin = dir.file(QStringLiteral("bin"));
    for (const QString& folder : {out, temp, bin})
        ASSERT_TRUE(QDir().mkpath(folder));
    QFile wrapper(bin + QStringLiteral("/ffmpeg"));
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    wrapper.write(kSlowMergeFfmpeg);
    wrapper.close();
    wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString clip = testing::make_test_clip(dir, QStringLiteral("clip.mp4"), 320, 240, 25, 250,
                                                 QStringLiteral("aac"));

    struct Case {
        const char* kind;
        QString output;
        std::function<bool()> in_the_middle;
    };
    const Case cases[] = {
        {"convert", out + QStringLiteral("/转换.mkv"),
         [&] {
             for (const QFileInfo& info : QDir(out).entryInfoList(QDir::Files | QDir::Hidden))
                 if (info.fileName().contains(QStringLiteral(".part-")) && info.size() > 0)
                     return true;
             return false;
         }},
        // The video and its sound grow in one hidden file beside the output.
        {"video", out + QStringLiteral("/结果.mp4"),
         [&] {
             for (const QFileInfo& info : QDir(out).entryInfoList(QDir::Files | QDir::Hidden))
                 if (info.fileName().contains(QStringLiteral(".part-")) && info.size() > 0)
                     return true;
             return false;
         }},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildKind), QString::fromLatin1(c.kind));
        env.insert(QStringLiteral("CORVANTA_WINDOW_INPUT"), clip);
        env.insert(QStringLiteral("CORVANTA_WINDOW_OUTPUT"), c.output);
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
        QProcess window;
        window.setProcessEnvironment(env);
        window.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=WindowKill.ChildRunsAJobUntilKilled")});
        ASSERT_TRUE(window.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!c.in_the_middle() && window.state() == QProcess::Running &&
               clock.elapsed() < 120000)
            QThread::msleep(10);
        ASSERT_EQ(window.state(), QProcess::Running) << c.kind << window.readAll().toStdString();
        window.kill();
        ASSERT_TRUE(window.waitForFinished());

        QStringList running = processes_mentioning(dir.path());
        for (clock.restart(); !running.isEmpty() && clock.elapsed() < 5000;
             running = processes_mentioning(dir.path()))
            QThread::msleep(20);
        EXPECT_EQ(running, QStringList()) << c.kind;

        // What the window does first at its next start.
        const QByteArray old_temp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        remove_leftovers();
        qputenv("TMPDIR", old_temp);
        EXPECT_EQ(folder_entries(out), QStringList()) << c.kind;
        // Qt keeps a runtime folder of its own there when the session has none; ours are
        // the "corvanta-run-" folders.
        EXPECT_EQ(folder_entries(temp).filter(QStringLiteral("corvanta")), QStringList()) << c.kind;
    }
}

}  // namespace
}  // namespace corvanta
