// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/process.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/platform/temp_files.h"
#include "support/fake_program.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::ScratchDir;

using corvanta::testing::FakeProgram;
// The scripts below call system tools by name, so the fakes only go first on the search path.
constexpr auto kFirst = FakeProgram::SearchPath::FakesFirst;

TEST(RunProcess, ReportsExitStatusAndCapturedOutput) {
    ScratchDir dir;
    FakeProgram fake(dir, QStringLiteral("corvanta-fake"), "echo out; echo 错误 >&2; exit 3", true,
                     kFirst);
    const ProcessResult r = run_process(QStringLiteral("corvanta-fake"), {});
    EXPECT_EQ(r.status, ProcessResult::Status::Finished);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.std_out, QStringLiteral("out\n"));
    EXPECT_EQ(r.std_err, QStringLiteral("错误\n"));
}

TEST(RunProcess, PassesArgumentsAsSingleItemsWithoutAShell) {
    ScratchDir dir;
    FakeProgram fake(dir, QStringLiteral("corvanta-fake"),
                     "for a in \"$@\"; do echo \"[$a]\"; done", true, kFirst);
    const ProcessResult r = run_process(
        QStringLiteral("corvanta-fake"),
        {QStringLiteral("a b"), QStringLiteral("$(touch x)"), QStringLiteral("视频;ls")});
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.std_out, QStringLiteral("[a b]\n[$(touch x)]\n[视频;ls]\n"));
}

TEST(RunProcess, TellsMissingFromNotExecutable) {
    EXPECT_EQ(run_process(QStringLiteral("corvanta-no-such-program"), {}).status,
              ProcessResult::Status::NotFound);
    ScratchDir dir;
    FakeProgram fake(dir, QStringLiteral("corvanta-fake"), "exit 0", /*executable=*/false, kFirst);
    const ProcessResult r = run_process(QStringLiteral("corvanta-fake"), {});
    EXPECT_EQ(r.status, ProcessResult::Status::FailedToStart);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(RunProcess, KillsAProgramPastItsTimeOut) {
    ScratchDir dir;
    FakeProgram fake(dir, QStringLiteral("corvanta-fake"), "exec sleep 30", true, kFirst);
    ProcessOptions options;
    options.timeout = 300ms;
    const ProcessResult r = run_process(QStringLiteral("corvanta-fake"), {}, options);
    EXPECT_EQ(r.status, ProcessResult::Status::TimedOut);
}

TEST(RunProcess, StallTimeOutSparesAProgramThatKeepsTalking) {
    ScratchDir dir;
    FakeProgram fake(dir, QStringLiteral("corvanta-fake"),
                     "for i in 1 2 3 4 5 6; do echo progress=$i; sleep 0.1; done", true, kFirst);
    ProcessOptions options;
    options.timeout = 400ms;
    options.timeout_is_stall = true;
    QStringList lines;
    options.on_stdout_line = [&](const QString& line) { lines << line; };
    const ProcessResult r = run_process(QStringLiteral("corvanta-fake"), {}, options);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.last(), QStringLiteral("progress=6"));
}

TEST(RunProcess, CancelEndsTheChildPromptly) {
    ScratchDir dir;
    FakeProgram fake(dir, QStringLiteral("corvanta-fake"), "exec sleep 30", true, kFirst);
    CancelToken token;
    ProcessOptions options;
    options.cancel = &token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        token.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult r = run_process(QStringLiteral("corvanta-fake"), {}, options);
    canceller.join();
    EXPECT_EQ(r.status, ProcessResult::Status::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(FfmpegFileArg, NamesOnlyALocalFile) {
    EXPECT_EQ(ffmpeg_file_arg(QStringLiteral("/tmp/-y.mp4")), QStringLiteral("file:/tmp/-y.mp4"));
    EXPECT_TRUE(ffmpeg_file_arg(QStringLiteral("pipe:1")).startsWith(QStringLiteral("file:/")));
    EXPECT_TRUE(
        ffmpeg_file_arg(QStringLiteral("http://x/a.mp4")).startsWith(QStringLiteral("file:/")));
}

TEST(AtomicOutput, TargetIsOldOrCompleteNeverHalf) {
    ScratchDir dir;
    const QString target = dir.file(QStringLiteral("out.txt"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        AtomicOutput out(target);
        QFile part(out.temp_path());
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("half");
    }  // abandoned: no commit
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old"));
    check.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    {
        AtomicOutput out(target);
        QFile part(out.temp_path());
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("new");
        part.close();
        out.commit();
    }
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("new"));
    check.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A stop that arrives after the last write but before the rename: the rename is the point
    // of no return, so the old file stays and the stop unwinds the job. The same for a move.
    CancelToken stop;
    stop.cancel();
    {
        AtomicOutput out(target);
        QFile part(out.temp_path());
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("complete, but stopped");
        part.close();
        EXPECT_THROW(out.commit(&stop), Cancelled);
    }
    const QString moved = dir.file(QStringLiteral("moved.txt"));
    QFile source(moved);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.close();
    EXPECT_THROW(move_file_replacing(moved, target, &stop), Cancelled);
    EXPECT_TRUE(QFile::exists(moved));
    QFile::remove(moved);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("new"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Told to keep what is there, a commit never replaces: a file that appeared at the target while
// the job ran (after any look at the start) stays as the user left it, the result goes, and
// the job learns why. Where nothing appeared, the result goes into place as usual. Both ways in:
// a writer beside the target, and a file moved from the temporary folder.
TEST(AtomicOutput, KeepNeverReplacesAFileThatAppeared) {
    ScratchDir dir;
    using corvanta::testing::read_file;
    using corvanta::testing::write_file;
    struct Case {
        const char* what;
        bool appears;
        bool moved;
    };
    for (const Case& c : {Case{"written beside, target appears", true, false},
                          Case{"written beside, target stays free", false, false},
                          Case{"moved in, target appears", true, true},
                          Case{"moved in, target stays free", false, true}}) {
        const QString target = dir.file(QStringLiteral("结果 %1.mp4").arg(c.what));
        const auto appear = [&] {
            if (c.appears)
                write_file(target, "the user's");
        };
        if (c.moved) {
            TempFile temp(QStringLiteral(".mp4"));
            write_file(temp.path(), "ours");
            appear();
            if (c.appears) {
                EXPECT_THROW(move_file_replacing(temp.path(), target, nullptr, Existing::Keep),
                             OutputKept)
                    << c.what;
            } else {
                move_file_replacing(temp.path(), target, nullptr, Existing::Keep);
                temp.release();
            }
        } else {
            AtomicOutput out(target);
            write_file(out.temp_path(), "ours");
            appear();
            if (c.appears) {
                try {
                    out.commit(nullptr, Existing::Keep);
                    ADD_FAILURE() << c.what << ": replaced";
                } catch (const OutputKept& e) {
                    EXPECT_TRUE(e.text().contains(target)) << c.what;
                }
            } else {
                out.commit(nullptr, Existing::Keep);
            }
        }
        EXPECT_EQ(read_file(target), c.appears ? QByteArray("the user's") : QByteArray("ours"))
            << c.what;
    }
    // Nothing of ours stays beside the targets.
    for (const QString& name : corvanta::testing::folder_entries(dir.path()))
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
}

// Many files at once, as a picture sequence commits its frames: all go into place, with one sync
// for all; told to keep what is there, a frame whose name was taken meanwhile stops the commit
// with the name, and the file found there stays as it was.
TEST(AtomicOutput, CommitAllPutsEveryFileInPlaceAndKeepsOneThatAppeared) {
    using corvanta::testing::read_file;
    using corvanta::testing::write_file;
    ScratchDir dir;
    for (const bool appears : {false, true}) {
        SCOPED_TRACE(appears);
        std::vector<std::unique_ptr<AtomicOutput>> files;
        for (int i = 0; i < 4; ++i) {
            files.push_back(std::make_unique<AtomicOutput>(
                dir.file(QStringLiteral("帧 %1 %2.png").arg(appears).arg(i))));
            write_file(files.back()->temp_path(), QByteArray::number(i));
        }
        const QString taken = files[2]->target();
        if (appears) {
            write_file(taken, "the user's");
            try {
                commit_all(files, nullptr, Existing::Keep);
                ADD_FAILURE() << "replaced";
            } catch (const OutputKept& e) {
                EXPECT_EQ(e.target(), taken);
            }
            EXPECT_EQ(read_file(taken), QByteArray("the user's"));
        } else {
            commit_all(files, nullptr, Existing::Keep);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(read_file(files[i]->target()), QByteArray::number(i));
        }
        files.clear();  // what did not go into place is removed
    }
    for (const QString& name : corvanta::testing::folder_entries(dir.path()))
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
}

// A child leads a process group of its own, so the terminal's Ctrl-C (sent to our group)
// never reaches it; we stop it ourselves.
TEST(RunProcess, TheChildLeadsItsOwnProcessGroup) {
    const ProcessResult r = run_process(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("echo $$ $(cut -d' ' -f5 /proc/$$/stat)")});
    ASSERT_TRUE(r.succeeded()) << r.std_err.toStdString();
    const QStringList ids = r.std_out.trimmed().split(u' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[1].toLongLong(), static_cast<long long>(::getpgrp()));
}

TEST(TempFile, IsRemovedWhenTheJobEnds) {
    QString path;
    {
        TempFile temp(QStringLiteral(".mka"));
        path = temp.path();
        EXPECT_TRUE(path.endsWith(QStringLiteral(".mka")));
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
}

// ffmpeg takes its arguments as text, which cannot carry a GBK name's bytes. Such a file is
// handed over as a link with a plain name (in this run's own folder) to its very bytes: the
// program reads and writes the file the user named, and the link is gone after the run. A
// hidden file beside such a target has a plain name too, and the commit puts the result under
// the target's own bytes.
TEST(RunProcess, NamesThatAreNotUtf8ReachTheProgramThroughPlainLinks) {
    ScratchDir dir;
    const QByteArray gbk = QFile::encodeName(dir.path()) + "/\xc4\xe3\xba\xc3.txt";  // 你好
    FILE* file = std::fopen(gbk.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("read through the link\n", file);
    std::fclose(file);
    const QString name = path_from_bytes(gbk);

    const ProcessResult r =
        run_process(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("echo \"$1\"; cat \"${1#file:}\"; echo more >> \"${1#file:}\""),
                     QStringLiteral("sh"), ffmpeg_file_arg(name)});
    ASSERT_TRUE(r.succeeded()) << r.std_err.toStdString();
    const QStringList lines = r.std_out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.std_out.toStdString();
    const QString link = lines[0].mid(5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("file:/")));
    EXPECT_FALSE(has_undecodable_bytes(link)) << link.toStdString();
    EXPECT_TRUE(link.endsWith(QStringLiteral(".txt"))) << "the ending tells ffmpeg the format";
    EXPECT_EQ(lines[1], QStringLiteral("read through the link"));
    EXPECT_FALSE(QFileInfo::exists(link)) << "the link outlived the run";
    QFile written;
    ASSERT_TRUE(open_file(written, name, QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("read through the link\nmore\n"));
    written.close();

    {
        AtomicOutput out(name);
        EXPECT_FALSE(has_undecodable_bytes(file_name(out.temp_path())))
            << shown_path(out.temp_path()).toStdString();
        QFile part;
        ASSERT_TRUE(open_file(part, out.temp_path(), QIODevice::WriteOnly));
        part.write("new");
        part.close();
        out.commit();
    }
    ASSERT_TRUE(open_file(written, name, QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new"));
    EXPECT_EQ(folder_entries(dir.path()), QStringList{file_name(name)});
}
