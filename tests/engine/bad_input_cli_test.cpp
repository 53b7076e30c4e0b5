// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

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
QByteArrayList raw_names(const QByteArray& folder) {
    QByteArrayList names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A shell word that makes exactly these bytes, the way a shell user hands over a name in
// another encoding (every byte as an octal escape of printf).
QString shell_word(const QByteArray& bytes) {
    QString octal;
    for (const char c : bytes)
        octal += QStringLiteral("\\%1").arg(static_cast<uchar>(c), 3, 8, QChar(u'0'));
    return QStringLiteral("\"$(printf '%1')\"").arg(octal);
}

// Runs the tool in `folder` with arguments given as raw bytes.
testing::ProgramRun run_with_raw_names(const QString& folder, const QByteArrayList& args) {
    QStringList words;
    for (const QByteArray& arg : args)
        words << shell_word(arg);
    return testing::run_program(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + words.join(u' '),
         QStringLiteral(CORVANTA_CLI)},
        folder);
}

void write_raw(const QByteArray& name, const QByteArray& bytes) {
    FILE* f = std::fopen(name.constData(), "wb");
    ASSERT_NE(f, nullptr) << name.toHex().toStdString();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fclose(f);
}

QByteArray read_raw(const QByteArray& name) {
    QByteArray bytes;
    if (FILE* f = std::fopen(name.constData(), "rb")) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(got));
        std::fclose(f);
    }
    return bytes;
}

// Names that are not UTF-8 (GBK, as archives from Chinese Windows systems carry them) reach the
// tool as raw bytes, the way a shell hands them over, as the input, the output and the output
// folder of every command. Each run does its work, and the result is found under exactly the
// asked-for bytes, in a folder that gains that one name and nothing else (no file under a
// look-alike name, no hidden file left over). An existing file under such a name is kept
// unless --overwrite says otherwise, and messages show the odd bytes escaped.
TEST(BadInputCorpus, NamesThatAreNotUtf8WorkByteForByte) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    testing::ScratchDir dir;
    const QString clip = testing::make_test_clip(dir, QStringLiteral("clip.mp4"), 64, 48, 25, 10,
                                                 QStringLiteral("aac"));
    const QString picture = dir.file(QStringLiteral("picture.png"));
    testing::run_ffmpeg(
        {QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"), picture});
    const QString work = dir.file(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const auto at = [base = QFile::encodeName(work)](const QByteArray& name) {
        return base + '/' + name;
    };
    // GBK: 你好 (the inputs), 输出 (outputs), 文件夹 (an output folder).
    const QByteArray hello = "\xc4\xe3\xba\xc3";
    const QByteArray out = "\xca\xe4\xb3\xf6";
    const QByteArray folder = "\xce\xc4\xbc\xfe\xbc\xd0";
    write_raw(at(hello + ".mp4"), testing::read_file(clip));
    write_raw(at(hello + ".png"), testing::read_file(picture));
    const QByteArray old = "the user's old file";

    struct Case {
        const char* what;
        QByteArrayList args;
        QByteArray result;    // the name the output must have, relative to `work`
        bool result_existed;  // a file of the user's is already there
        int exit_code;
        bool replaced;  // whether that file is to be the new result
    };
    const Case cases[] = {
        {"video, two paths",
         {"video", hello + ".mp4", out + ".mp4", "--factor", "2"},
         out + ".mp4",
         false,
         0,
         true},
        {"image, two paths", {"image", hello + ".png", out + ".png"}, out + ".png", false, 0, true},
        {"convert video", {"convert", hello + ".mp4", out + ".mkv"}, out + ".mkv", false, 0, true},
        {"convert picture",
         {"convert", hello + ".png", out + ".jpg"},
         out + ".jpg",
         false,
         0,
         true},
        {"video, output folder",
         {"video", hello + ".mp4", "--factor", "2", "--out-dir", folder},
         folder + "/" + hello + "_x2.mp4",
         false,
         0,
         true},
        {"image, output folder",
         {"image", hello + ".png", "--out-dir", folder},
         folder + "/" + hello + "_enhanced.png",
         false,
         0,
         true},
        {"convert, output folder",
         {"convert", hello + ".mp4", "--out-dir", folder},
         folder + "/" + hello + "_converted.mp4",
         false,
         0,
         true},
        // The user's file under a GBK name: kept without --overwrite, replaced with it.
        {"existing output kept",
         {"image", hello + ".png", out + "2.png"},
         out + "2.png",
         true,
         1,
         false},
        {"existing output replaced",
         {"image", hello + ".png", out + "3.png", "--overwrite"},
         out + "3.png",
         true,
         0,
         true},
        {"existing in output folder kept",
         {"image", hello + ".png", "--out-dir", folder + "2"},
         folder + "2/" + hello + "_enhanced.png",
         true,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray result_folder =
            c.result.contains('/') ? c.result.left(c.result.lastIndexOf('/')) : QByteArray(".");
        if (c.result_existed) {
            ::mkdir(at(result_folder).constData(), 0755);
            write_raw(at(c.result), old);
        }
        const QByteArrayList before = raw_names(at(result_folder));
        const testing::ProgramRun run = run_with_raw_names(work, c.args);
        const std::string said = (run.out + run.err).toStdString();
        EXPECT_EQ(run.exit_code, c.exit_code) << said;
        // The one name the folder gains is the asked-for one, byte for byte.
        QByteArrayList expected = before;
        const QByteArray name = c.result.mid(c.result.lastIndexOf('/') + 1);
        if (!expected.contains(name))
            expected << name;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(raw_names(at(result_folder)), expected) << said;
        const QByteArray written = read_raw(at(c.result));
        if (!c.replaced) {
            EXPECT_EQ(written, old);
            EXPECT_TRUE((run.out + run.err).contains(QStringLiteral("\\xc4\\xe3\\xba\\xc3")))
                << said;
            continue;
        }
        ASSERT_NE(written, old);
        ASSERT_FALSE(written.isEmpty()) << said;
        if (name.endsWith(".png") || name.endsWith(".jpg")) {
            EXPECT_FALSE(cv::imread(at(c.result).toStdString()).empty());
        } else {
            cv::VideoCapture video(at(c.result).toStdString(), cv::CAP_FFMPEG);
            ASSERT_TRUE(video.isOpened());
            const double frames = video.get(cv::CAP_PROP_FRAME_COUNT);
            EXPECT_GE(frames, c.args.contains("--factor") ? 19 : 10);
        }
    }
    // The inputs are as they were, under their own names.
    EXPECT_EQ(read_raw(at(hello + ".mp4")), testing::read_file(clip));
    EXPECT_EQ(read_raw(at(hello + ".png")), testing::read_file(picture));
}

}  // namespace
}  // namespace corvanta
