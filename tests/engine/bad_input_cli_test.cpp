// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "support/bad_inputs.h"
#include "support/media_fixtures.h"

// Every bad input through every command of the command-line tool, as a script would run it:
// each run must end by itself with exit status 1 and a failure line that says why, stay
// within a gigabyte, and leave the output folder (whose files the outputs name) byte for byte
// as it was. A run that does not end within the guard time counts as hung.
namespace corvanta {
namespace {

using testing::BadInput;
using testing::snapshot;

constexpr int kHangGuardMs = 10000;
constexpr long kMemoryLimitKiB = 1024L * 1024L;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory and quarantine are no part of the program's own footprint.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif

// The reason after the last "…: " of the failure line: the text that must not be empty.
QString failure_line(const QString& output) {
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->contains(QStringLiteral("失败")) || it->contains(QStringLiteral("错误")))
            return *it;
    }
    return {};
}

TEST(BadInputCorpus, EveryCommandRefusesEveryBadInputWithAReason) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the corpus";
    testing::ScratchDir dir;
    const std::vector<BadInput> corpus = testing::make_bad_inputs(dir);
    const QString out = dir.file(QStringLiteral("输出 out"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const char* name : {"existing.mp4", "existing.png", "000000.png", ".hidden"}) {
        QFile f(out + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("the user's ") + name);
    }
    auto before = snapshot(out);

    for (const BadInput& input : corpus) {
        for (const QString& command :
             {QStringLiteral("video"), QStringLiteral("image"), QStringLiteral("convert")}) {
            const bool picture_out = command == QLatin1String("image") ||
                                     (command == QLatin1String("convert") && input.picture_named);
            const QString output = out + (picture_out ? QStringLiteral("/existing.png")
                                                      : QStringLiteral("/existing.mp4"));
            SCOPED_TRACE((command + QStringLiteral(" ") + input.what).toStdString());
            QProcess cli;
            cli.setProcessChannelMode(QProcess::MergedChannels);
            cli.start(QStringLiteral(CORVANTA_CLI), {command, input.path, output});
            ASSERT_TRUE(cli.waitForStarted());
            if (!cli.waitForFinished(kHangGuardMs)) {
                cli.kill();
                cli.waitForFinished();
                ADD_FAILURE() << "hung";
                continue;
            }
            const QString text = QString::fromUtf8(cli.readAll());
            EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit) << "crashed: " << text.toStdString();
            EXPECT_EQ(cli.exitCode(), 1) << text.toStdString();
            const QString line = failure_line(text);
            EXPECT_FALSE(line.isEmpty()) << text.toStdString();
            EXPECT_FALSE(line.trimmed().endsWith(u':')) << "no reason: " << line.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("OpenCV(")))
                << "a raw library text: " << text.toStdString();
            const QStringList changed = testing::changed_files(before, snapshot(out));
            EXPECT_TRUE(changed.isEmpty()) << changed.join(QStringLiteral(", ")).toStdString();
            if (!changed.isEmpty())
                before = snapshot(out);  // so the next run is judged on its own
            if (kMeasureMemory) {
                rusage usage{};
                ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
                EXPECT_LT(usage.ru_maxrss, kMemoryLimitKiB) << "peak of the runs so far";
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    RecordProperty("largest_run_peak_kib", static_cast<int>(usage.ru_maxrss));
}

// The names in a folder as the system has them, bytes and all.
QByteArrayList raw_names(const QString& folder) {
    QByteArrayList names;
    if (DIR* d = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names that are not UTF-8 (GBK, as archives from Chinese Windows systems carry them) reach
// the tool as raw bytes, the way a shell hands them over. Whether the name is the input or the
// output, the tool refuses it before anything runs, shows the name with its bytes escaped, and
// writes nothing under another name.
TEST(BadInputCorpus, NamesThatAreNotUtf8AreRefusedBeforeAnythingRuns) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    testing::ScratchDir dir;
    const QString clip = testing::make_test_clip(dir, QStringLiteral("clip.mp4"), 64, 48, 25, 5);
    const QString picture = dir.file(QStringLiteral("picture.png"));
    testing::run_ffmpeg(
        {QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"), picture});
    // "中文" in GBK, as a shell's printf writes it.
    const QString gbk = QStringLiteral("\\326\\320\\316\\304");
    const QString made = dir.file(QStringLiteral("made"));
    ASSERT_TRUE(QDir().mkpath(made));
    // The GBK-named inputs exist, made by the shell from the UTF-8-named ones.
    QProcess prepare;
    prepare.setWorkingDirectory(made);
    prepare.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("cp \"$1\" \"$(printf '%1.mp4')\" && cp \"$2\" \"$(printf "
                                  "'%1.png')\"")
                       .arg(gbk),
                   QStringLiteral("sh"), clip, picture});
    ASSERT_TRUE(prepare.waitForFinished());
    ASSERT_EQ(prepare.exitCode(), 0) << prepare.readAllStandardError().toStdString();
    const QByteArrayList before = raw_names(made);
    ASSERT_EQ(before.size(), 2);

    struct Case {
        const char* command;
        QString input;  // shell words, inside double quotes
        QString output;
    };
    const Case cases[] = {
        {"video", QStringLiteral("$(printf '%1.mp4')").arg(gbk), QStringLiteral("out.mp4")},
        {"image", QStringLiteral("$(printf '%1.png')").arg(gbk), QStringLiteral("out.png")},
        {"convert", QStringLiteral("$(printf '%1.mp4')").arg(gbk), QStringLiteral("out.mkv")},
        {"convert", clip, QStringLiteral("$(printf '%1.mkv')").arg(gbk)},
        {"image", picture, QStringLiteral("$(printf '%1 out.png')").arg(gbk)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input.toStdString() + " " +
                     c.output.toStdString());
        QProcess cli;
        cli.setWorkingDirectory(made);
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" %1 \"%2\" \"%3\"")
                       .arg(QString::fromUtf8(c.command), c.input, c.output),
                   QStringLiteral(CORVANTA_CLI)});
        ASSERT_TRUE(cli.waitForFinished(kHangGuardMs));
        const QString text = QString::fromUtf8(cli.readAll());
        EXPECT_EQ(cli.exitCode(), 1) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("文件名不是 UTF-8 编码"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\\xd6\\xd0\\xce\\xc4"))) << text.toStdString();
        EXPECT_EQ(raw_names(made), before);
    }
}

}  // namespace
}  // namespace corvanta
