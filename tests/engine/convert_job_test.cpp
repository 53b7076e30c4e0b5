// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/convert/convert_job.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using corvanta::testing::RecordingReporter;
using corvanta::testing::ScratchDir;

namespace {
// Writes one byte, enough for checks that look at a file's name and existence but no real media.
// The QFile destructor closes and flushes it on return, and the full path is handed back.
QString touch(const ScratchDir& dir, const QString& name) {
    QFile file(dir.file(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return file.fileName();
}
}  // namespace

TEST(ConvertStart, ChecksInTheOrderTheUserMeetsThem) {
    ScratchDir dir;
    const QString input = touch(dir, QStringLiteral("clip.mp4"));
    const QString missing = dir.file(QStringLiteral("gone.mp4"));
    // A second name for the same file. Comparing path strings would miss it, so its row below
    // requires the check to look through links.
    QFile::link(input, dir.file(QStringLiteral("link.mp4")));
    QDir().mkdir(dir.file(QStringLiteral("folder")));
    struct Case {
        QString input, output;
        // Empty means that the conversion may start.
        std::optional<QString> error;
    };
    // The message quotes the output as the user gave it, not a resolved form: "/./clip.mp4" keeps
    // its dot and the link keeps its own name.
    const auto same = [](const QString& output) {
        return QStringLiteral("输出文件不能与输入文件相同，请另选输出路径: %1").arg(output);
    };
    const QString picture = touch(dir, QStringLiteral("photo.png"));
    // Rows with two problems fix the priority. With both paths empty the input is asked for first;
    // with a missing input and an empty output, the output is asked for before the input's
    // existence is looked at. In the frame.PNG row the message gives the extension as .png but
    // leaves the path's capitals alone.
    const Case cases[] = {
        {{}, {}, QStringLiteral("请选择输入文件")},
        {{}, dir.file(QStringLiteral("o.mp4")), QStringLiteral("请选择输入文件")},
        {missing, {}, QStringLiteral("请选择输出文件")},
        {missing, dir.file(QStringLiteral("o.mp4")), QStringLiteral("输入文件不存在")},
        {input, input, same(input)},
        {input, dir.path() + QStringLiteral("/./clip.mp4"),
         same(dir.path() + QStringLiteral("/./clip.mp4"))},
        {input, dir.file(QStringLiteral("link.mp4")), same(dir.file(QStringLiteral("link.mp4")))},
        {input, dir.file(QStringLiteral("clip.avi")), std::nullopt},
        {input, dir.file(QStringLiteral("folder")),
         QStringLiteral("输出路径是一个文件夹，请在后面写上文件名: %1")
             .arg(dir.file(QStringLiteral("folder")))},
        {dir.file(QStringLiteral("folder")), dir.file(QStringLiteral("o.mp4")),
         QStringLiteral("输入路径是一个文件夹，请选择文件: %1")
             .arg(dir.file(QStringLiteral("folder")))},
        // A video never becomes a file named like a picture, nor a picture a video.
        {input, dir.file(QStringLiteral("frame.PNG")),
         QStringLiteral("视频不能转换为图片格式 (.png)，请选择视频格式的输出文件: %1")
             .arg(dir.file(QStringLiteral("frame.PNG")))},
        {picture, dir.file(QStringLiteral("photo.mp4")),
         QStringLiteral("图片不能转换为 .mp4 格式，请选择图片格式的输出文件: %1")
             .arg(dir.file(QStringLiteral("photo.mp4")))},
        {picture, dir.file(QStringLiteral("photo")),
         QStringLiteral("图片的输出文件需要图片扩展名: %1").arg(dir.file(QStringLiteral("photo")))},
        {picture, dir.file(QStringLiteral("photo.webp")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.input + QStringLiteral(" -> ") + c.output).toStdString());
        EXPECT_EQ(convert_start_error(c.input, c.output), c.error);
    }
}

TEST(ConvertStart, OutputFolderIsCreatedOrTheReasonGiven) {
    ScratchDir dir;
    // None of a, b and c exists yet, so one call has to create the whole chain.
    make_output_folder(dir.file(QStringLiteral("a/b/c/out.mp4")));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("a/b/c"))).isDir());
    make_output_folder(QStringLiteral("bare.mp4"));  // no folder part: nothing to do

    // A regular file stands where a folder is needed, so creating "sub" under it has to fail.
    const QString blocker = touch(dir, QStringLiteral("file"));
    try {
        make_output_folder(blocker + QStringLiteral("/sub/out.mp4"));
        // Reached just when nothing was thrown; without it a silent success would pass the test.
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("无法创建输出文件夹: "))) << e.what();
        // Text longer than the bare prefix means that a reason follows it. The reason itself is
        // not compared.
        EXPECT_GT(e.text().size(), QStringLiteral("无法创建输出文件夹: ").size());
    }
}

// The extensions are lowered once, when the settings are built: "/v/CLIP.MP4" gives ".mp4" and
// "/v/out.JPG" gives ".jpg".
TEST(ConvertJob, SettingsCarryLowerCaseExtensions) {
    const ConvertJobSettings s = make_convert_settings(
        QStringLiteral("/v/CLIP.MP4"), QStringLiteral("/v/out.JPG"), QStringLiteral("high"));
    EXPECT_EQ(s.input_ext, QStringLiteral(".mp4"));
    EXPECT_EQ(s.output_ext, QStringLiteral(".jpg"));
    EXPECT_EQ(s.quality, QStringLiteral("high"));
}

TEST(ConvertJob, UnsupportedInputFailsWhateverTheOutput) {
    ScratchDir dir;
    // Each refusal names the file and says why.
    const std::pair<const char*, const char*> cases[] = {
        {"a.tif", "不支持的文件格式: a.tif (.tif 不在可转换的视频和图片格式之内)"},
        {"a.gif", "不支持的文件格式: a.gif (.gif 不在可转换的视频和图片格式之内)"},
        {"noext", "不支持的文件格式: noext (文件名没有扩展名，无法判断是视频还是图片)"},
        {".mp4", "不支持的文件格式: .mp4 (文件名没有扩展名，无法判断是视频还是图片)"},
    };
    // The output is o.mp4 in all four rows, so the refusal can come just from the input's name.
    // The last name, ".mp4", is a leading dot with nothing before it and counts as having no
    // extension, not as a video.
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        RecordingReporter reporter;
        CancelToken cancel;
        const JobOutcome outcome = convert_file(
            make_convert_settings(touch(dir, QString::fromUtf8(name)),
                                  dir.file(QStringLiteral("o.mp4")), QStringLiteral("medium")),
            reporter, cancel);
        ASSERT_TRUE(outcome.is_failed());
        EXPECT_EQ(outcome.error, QString::fromUtf8(text));
        // Two lines and no more: the start and the failure. An attempt at converting that logged
        // anything in between would show up here.
        EXPECT_EQ(reporter.logs(), (QStringList{QStringLiteral("🔄 开始格式转换..."),
                                                QStringLiteral("❌ 转换失败: ") + outcome.error}));
        // The last event has to leave the display in a finished state, with the failure text and
        // the progress back at 0.
        const auto events = reporter.events();
        EXPECT_EQ(events.back().text, QStringLiteral("转换失败"));
        EXPECT_EQ(events.back().progress, 0.0);
        // The failure travels in the outcome and the log; no message box is raised for it.
        EXPECT_TRUE(reporter.boxes().empty());
    }
}
