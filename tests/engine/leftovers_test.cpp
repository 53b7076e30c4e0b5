// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/leftovers.h"

#include <chrono>
#include <csignal>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <gtest/gtest.h>

#include "engine/platform/paths.h"
#include "engine/platform/temp_files.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

void touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class LeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(temp()));
        ASSERT_TRUE(QDir().mkpath(output()));
        old_temp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp()));
    }
    void TearDown() override { qputenv("TMPDIR", old_temp_); }
    QString temp() const { return dir_.file(QStringLiteral("tmp")); }
    QString output() const { return dir_.file(QStringLiteral("输出")); }

    // A run of ours in a child process: its folder, a temporary file in it, and a ".part" beside
    // an output, noted in its journal. The child then dies without any clean-up (as under
    // kill -9), or waits until it is killed; returns the child's id and its folder.
    // With `host`, the child runs as that machine (a name of its own, which needs root).
    std::pair<pid_t, QString> start_run(const QString& part, bool stay_alive,
                                        const QByteArray& host = {}) {
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            if (!host.isEmpty() &&
                (::unshare(CLONE_NEWUTS) != 0 ||
                 ::sethostname(host.constData(), static_cast<size_t>(host.size())) != 0))
                ::_exit(5);
            RunFolder run;
            if (!run.valid())
                ::_exit(2);
            QFile temp_file(run.path() + QStringLiteral("/Ab12Cd.mka"));
            if (!temp_file.open(QIODevice::WriteOnly) || temp_file.write("sound") != 5)
                ::_exit(3);
            temp_file.close();
            QFile part_file(part);
            if (!part_file.open(QIODevice::WriteOnly))
                ::_exit(4);
            part_file.close();
            run.note(part);
            const QByteArray path = QFile::encodeName(run.path()) + '\n';
            [[maybe_unused]] const auto written = ::write(pipe_fds[1], path.data(), path.size());
            ::close(pipe_fds[1]);
            if (stay_alive)
                ::pause();
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        QByteArray said;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(pipe_fds[0]);
        if (!stay_alive)
            ::waitpid(child, nullptr, 0);
        return {child, QFile::decodeName(said.trimmed())};
    }

    ScratchDir dir_;
    QByteArray old_temp_;
};

}  // namespace

// The user's files that look like ours, in the temporary folder and beside the outputs,
// survive any number of starts; a dead run's own folder and ".part" file go; a live run's stay.
TEST_F(LeftoversTest, RemovesWhatDeadRunsRecordedAndNothingOfTheUsers) {
    const QString dead_part = output() + QStringLiteral("/.结果.part-Ab12Cd.mp4");
    const auto [dead, dead_folder] = start_run(dead_part, false);
    ASSERT_TRUE(QFileInfo(dead_folder).isDir()) << dead_folder.toStdString();
    const QString live_part = output() + QStringLiteral("/.b.part-Qq11Ww.png");
    const auto [live, live_folder] = start_run(live_part, true);
    ASSERT_TRUE(QFileInfo(live_folder).isDir());

    // A folder named like a run's but without our lock, one whose "lock" is no lock at all,
    // and files named like the temporary files of earlier versions, with a dead process's id.
    const QString lookalike = temp() + QStringLiteral("/corvanta-run-Zx81Qp");
    const QString fake_lock = temp() + QStringLiteral("/corvanta-run-Mn34Rt");
    ASSERT_TRUE(QDir().mkpath(lookalike));
    ASSERT_TRUE(QDir().mkpath(fake_lock));
    const QStringList users = {
        temp() + QStringLiteral("/corvanta_2023_report.pdf"),
        temp() + QStringLiteral("/corvanta_%1_Ab12Cd.mp4").arg(dead),
        lookalike + QStringLiteral("/notes.txt"),
        fake_lock + QStringLiteral("/lock"),
        output() + QStringLiteral("/.clip.part-Xy12Zz.mp4"),
        output() + QStringLiteral("/keep.png"),
    };
    for (const QString& file : users)
        touch(file);

    for (int start = 0; start < 3; ++start) {
        const QStringList removed = remove_leftovers();
        for (const QString& file : users)
            EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dead_folder));
        EXPECT_FALSE(QFileInfo::exists(dead_part));
        EXPECT_TRUE(QFileInfo::exists(live_folder + QStringLiteral("/Ab12Cd.mka")));
        EXPECT_TRUE(QFileInfo::exists(live_part));
        if (start == 0) {
            EXPECT_TRUE(removed.contains(dead_folder));
            EXPECT_TRUE(removed.contains(dead_part));
        } else {
            EXPECT_EQ(removed, QStringList());
        }
    }
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    remove_leftovers();
    EXPECT_FALSE(QFileInfo::exists(live_folder));
    EXPECT_FALSE(QFileInfo::exists(live_part));
    for (const QString& file : users)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

// A cluster's task killed on one node leaves its folder in a temporary folder that every node
// shares: another node may clear it only where the shared storage's locks hold across machines
// (said by CORVANTA_SHARED_TEMP), and never while its run still holds the lock.
TEST_F(LeftoversTest, AnotherMachinesRunIsJudgedByItsLockWhereTheFolderIsShared) {
    const QString dead_part = output() + QStringLiteral("/.a.part-Nd01Aa.mkv");
    const auto [dead, dead_folder] = start_run(dead_part, false, "node-a");
    if (dead_folder.isEmpty())
        GTEST_SKIP() << "running as another machine needs root";
    const QString live_part = output() + QStringLiteral("/.b.part-Nd02Bb.mkv");
    const auto [live, live_folder] = start_run(live_part, true, "node-b");
    ASSERT_FALSE(live_folder.isEmpty());

    qunsetenv("CORVANTA_SHARED_TEMP");
    EXPECT_EQ(remove_leftovers(), QStringList());
    EXPECT_TRUE(QFileInfo::exists(dead_part));
    qputenv("CORVANTA_SHARED_TEMP", "1");
    const QStringList removed = remove_leftovers();
    qunsetenv("CORVANTA_SHARED_TEMP");
    EXPECT_TRUE(removed.contains(dead_folder));
    EXPECT_FALSE(QFileInfo::exists(dead_part));
    EXPECT_TRUE(QFileInfo::exists(live_folder + QStringLiteral("/Ab12Cd.mka")));
    EXPECT_TRUE(QFileInfo::exists(live_part));
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}

// A journal names a ".part" file by its name and its inode: a file the user later saved under
// the same hidden name (or one put there after ours went into place) is not ours to remove.
TEST_F(LeftoversTest, AFileThatReplacedANotedPartStays) {
    const QString part = output() + QStringLiteral("/.a.part-Ab12Cd.png");
    const auto [pid, folder] = start_run(part, false);
    ASSERT_TRUE(QFile::remove(part));
    // Later, as a person saves: the file system stamps birth times by its clock tick, and the
    // new file soon gets the freed inode number.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    touch(part, "the user's own");
    remove_leftovers();
    EXPECT_EQ(read_file(part), QByteArray("the user's own"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// Our own files: the temporary ones live in this run's folder, the ".part" ones are journaled
// as they are made; a start while we live touches none of them, and the end of the run takes
// the unfinished ones with it.
TEST_F(LeftoversTest, OwnFilesAreKeptWhileWeLiveAndGoWithTheRun) {
    RunFolder run;
    ASSERT_TRUE(run.valid());
    EXPECT_TRUE(file_name(run.path()).startsWith(run_folder_prefix()));
    const QString part = output() + QStringLiteral("/.结果.part-Ab12Cd.png");
    const QString done = output() + QStringLiteral("/.done.part-Ab12Cd.png");
    touch(part);
    touch(done);
    run.note(part);
    run.note(done);
    run.forget(done);  // went into place under its real name
    touch(run.path() + QStringLiteral("/frames.mp4"));
    EXPECT_EQ(remove_leftovers(), QStringList());
    EXPECT_TRUE(QFile::exists(part));
    const QString folder = run.path();
    run.close();
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_TRUE(QFile::exists(done));
    EXPECT_FALSE(QFileInfo::exists(folder));
}
