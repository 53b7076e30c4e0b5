// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/output_policy.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "engine/core/failure.h"
#include "engine/video/frame_sink.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using corvanta::testing::ScratchDir;

namespace {

// Returns the path so that a file can be made and named in one expression. That is why the check
// is EXPECT_TRUE: the ASSERT macros only work in functions returning void.
QString touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

}  // namespace

// Every caller (three tabs, three commands) goes through this one table of refusals; each
// reason names the path and says in Chinese what is wrong.
TEST(OutputPolicy, RefusesWhatCouldOnlyEndBadly) {
    ScratchDir dir;
    const QString input = touch(dir.file(QStringLiteral("照片 in.png")));
    // The two links have names of their own, so comparing path text would not find them. The
    // symbolic link can be resolved to the input, but the hard link can't: only the identity of
    // the file itself shows they are the same.
    ASSERT_TRUE(QFile::link(input, dir.file(QStringLiteral("soft.png"))));
    ASSERT_EQ(::link(QFile::encodeName(input).constData(),
                     QFile::encodeName(dir.file(QStringLiteral("hard.png"))).constData()),
              0);
    const QString folder = dir.file(QStringLiteral("已有文件夹"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder already holds a numbered picture, and the command line row below still expects no
    // problem: frames already there are looked for separately, by first_taken_sequence_file.
    touch(folder + QStringLiteral("/000010.png"));
    const QString blocker = touch(dir.file(QStringLiteral("plain file")));
    // The limit on a name is in bytes, not characters. This character takes 3 bytes in UTF-8, so
    // 80 of them and ".png" make 244, under the usual 255, while 85 make 259 with only 89
    // characters.
    const QString long_name = QString(80, QChar(0x4E2D)) + QStringLiteral(".png");  // 244 bytes
    const QString too_long = QString(85, QChar(0x4E2D)) + QStringLiteral(".png");   // 259 bytes

    struct Case {
        const char* what;
        QString output;
        OutputRules rules;
        OutputProblem problem;
        QString reason_start;  // the reason begins with this and ends with the path named
        QString named;
    };
    // The first flag lets a folder stand for a sequence, the second lets the output be the input.
    // The default rules allow neither.
    const OutputRules window{};
    const OutputRules cli{true, false};
    const OutputRules agreed{false, true};
    // The input and the folder each appear under two sets of rules with different results, which
    // shows that the rules decide and not the path alone.
    const Case cases[] = {
        {"the input itself", input, window, OutputProblem::SameAsInput,
         QStringLiteral("输出文件不能与输入文件相同"), input},
        {"the input through ./",
         dir.path() + QStringLiteral("/./照片 in.png"),
         window,
         OutputProblem::SameAsInput,
         QStringLiteral("输出文件不能与输入文件相同"),
         {}},
        {"a symbolic link to the input",
         dir.file(QStringLiteral("soft.png")),
         window,
         OutputProblem::SameAsInput,
         QStringLiteral("输出文件不能与输入文件相同"),
         {}},
        {"a hard link to the input",
         dir.file(QStringLiteral("hard.png")),
         window,
         OutputProblem::SameAsInput,
         QStringLiteral("输出文件不能与输入文件相同"),
         {}},
        {"the input, once the user agreed", input, agreed, OutputProblem::None, {}, {}},
        {"an existing folder in the window", folder, window, OutputProblem::IsFolder,
         QStringLiteral("输出路径是一个文件夹"), folder},
        {"a folder with a slash",
         folder + u'/',
         window,
         OutputProblem::IsFolder,
         QStringLiteral("输出路径是一个文件夹"),
         {}},
        {"a folder on the command line is a sequence", folder, cli, OutputProblem::None, {}, {}},
        {"a device", QStringLiteral("/dev/null"), window, OutputProblem::NotAFile,
         QStringLiteral("输出路径不是普通文件"), QStringLiteral("/dev/null")},
        {"a file where a folder should be", blocker + QStringLiteral("/sub/out.mp4"), window,
         OutputProblem::FolderCannotBeMade, QStringLiteral("无法创建输出文件夹"), blocker},
        {"a name longer than the file system takes",
         dir.file(too_long),
         window,
         OutputProblem::NameTooLong,
         QStringLiteral("文件名太长"),
         {}},
        {"a long but legal name", dir.file(long_name), window, OutputProblem::None, {}, {}},
        {"a missing folder that can be made",
         dir.file(QStringLiteral("a/b/out.mp4")),
         window,
         OutputProblem::None,
         {},
         {}},
        {"a new sequence pattern",
         dir.file(QStringLiteral("帧/%06d.png")),
         window,
         OutputProblem::None,
         {},
         {}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        const OutputCheck check = check_output(input, c.output, c.rules);
        EXPECT_EQ(check.problem, c.problem) << check.reason.toStdString();
        EXPECT_TRUE(check.reason.startsWith(c.reason_start)) << check.reason.toStdString();
        // Rows that leave this field empty check only how the reason starts. For "plain file" the
        // path named is the file in the way, not the output asked for.
        if (!c.named.isEmpty()) {
            EXPECT_TRUE(check.reason.contains(c.named)) << check.reason.toStdString();
        }
    }
    // Looking never changed anything.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("a"))));
    // Both folders belong to rows that passed without a problem. Making a folder is left to
    // prepare_output, so that a check alone leaves no trace on the disk.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("帧"))));
}

// prepare_output returns the folder that holds the output, not the output itself, and makes every
// missing level: here a, a/b and a/b/c.
TEST(OutputPolicy, PrepareMakesTheFolderOrSaysWhyNot) {
    ScratchDir dir;
    EXPECT_EQ(prepare_output({}, dir.file(QStringLiteral("a/b/c/out.mp4"))),
              dir.file(QStringLiteral("a/b/c")));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("a/b/c"))).isDir());

    // A folder the system cannot make: the reason is Chinese, names the folder, and the
    // system's own words follow in parentheses.
    try {
        // /proc takes no new folders, even from root, so this fails whoever runs the test.
        prepare_output({}, QStringLiteral("/proc/x/y.mp4"));
        FAIL() << "no failure";
    } catch (const Failure& e) {
        // The path named is the folder that could not be made, /proc/x, and not the output file in
        // it.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("无法创建输出文件夹: /proc/x (")))
            << e.what();
        EXPECT_TRUE(e.text().endsWith(u')')) << e.what();
    }
}

TEST(OutputPolicy, OnlyAPlainNumberFieldWithAPictureExtensionIsASequence) {
    struct Case {
        const char* path;
        bool window, cli;
    };
    ScratchDir dir;
    const QString folder = dir.file(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The number field must be in the file name itself, so "a%06d/clip.png" does not count, and
    // the extension may be in capitals. "sale_50%discount.mp4" does contain "%d", so a search for
    // a number field alone would take it for a sequence; its extension rules it out. "folder/" is
    // the one row where the two sets of rules differ.
    const Case cases[] = {
        {"frames/%06d.png", true, true}, {"frames/f_%d.JPG", true, true},
        {"%3d.bmp", true, true},         {"sale_50%discount.mp4", false, false},
        {"%06d.mp4", false, false},      {"a%06d/clip.png", false, false},
        {"clip.png", false, false},      {"folder/", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(is_frame_sequence_output(path, OutputRules{}), c.window);
        EXPECT_EQ(is_frame_sequence_output(path, OutputRules{true, false}), c.cli);
    }
    // The same folder without a trailing slash: the command line still takes it as a sequence, the
    // window does not.
    EXPECT_FALSE(is_frame_sequence_output(folder, OutputRules{}));
    EXPECT_TRUE(is_frame_sequence_output(folder, OutputRules{true, false}));
}

// A sequence never replaces a file, and never mixes into an older sequence of the same name:
// any file the pattern could name is a reason to stop before writing.
TEST(OutputPolicy, ASequenceFindsEveryNameItCouldTake) {
    ScratchDir dir;
    const QString pattern = dir.file(QStringLiteral("f_%04d.png"));
    EXPECT_EQ(first_taken_sequence_file(pattern), std::nullopt);
    // Three near misses that the pattern could never produce: too few digits with another
    // extension, another prefix, and something after the extension.
    touch(dir.file(QStringLiteral("f_12.jpg")));
    touch(dir.file(QStringLiteral("g_0001.png")));
    touch(dir.file(QStringLiteral("f_0001.png.txt")));
    EXPECT_EQ(first_taken_sequence_file(pattern), std::nullopt);
    // The 4 in %04d is a least width, not a fixed one: frame 123456 is written with all six
    // digits, so this name could be taken.
    touch(dir.file(QStringLiteral("f_123456.png")));
    EXPECT_EQ(first_taken_sequence_file(pattern), dir.file(QStringLiteral("f_123456.png")));
    // For a folder the pattern has no prefix, so the f_ and g_ files already there do not count.
    // 000010.png does, although it is not where a sequence would begin: any number is enough.
    EXPECT_EQ(first_taken_sequence_file(frame_sequence_pattern(dir.path())), std::nullopt);
    touch(dir.file(QStringLiteral("000010.png")));
    EXPECT_EQ(first_taken_sequence_file(frame_sequence_pattern(dir.path())),
              dir.file(QStringLiteral("000010.png")));
}

// The one rule for outputs already there: every tab, the video list and the command line come
// to the same fate for the same answer; only the words of a skip differ (the window has no
// flag to point to).
TEST(OutputPolicy, AnExistingOutputIsReplacedOnlyAfterAReplace) {
    ScratchDir dir;
    const QString taken = touch(dir.file(QStringLiteral("已有 clip_x2.mp4")));
    const QString free = dir.file(QStringLiteral("clip_x4.mp4"));
    // A folder with a video's name, to show that existing_outputs goes by what is on the disk and
    // not by the extension.
    const QString folder = dir.file(QStringLiteral("folder.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // output_fate looks at the path and the answer, while commit_rule gets the answer alone. Only
    // Replace gives permission to overwrite; Skip and Cancel both map to Keep.
    const struct {
        ExistingAnswer answer;
        OutputFate taken_fate;
        Existing commit;
    } cases[] = {
        {ExistingAnswer::Replace, OutputFate::Replace, Existing::Replace},
        {ExistingAnswer::Skip, OutputFate::Skip, Existing::Keep},
        {ExistingAnswer::Cancel, OutputFate::Cancel, Existing::Keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        EXPECT_EQ(output_fate(taken, c.answer), c.taken_fate);
        // Nothing there is nothing to ask about, whatever the answer.
        EXPECT_EQ(output_fate(free, c.answer), OutputFate::Write);
        EXPECT_EQ(commit_rule(c.answer), c.commit);
    }
    // Only files count; each named once, in the order given.
    EXPECT_EQ(existing_outputs({free, taken, folder, taken, QString()}), QStringList{taken});

    // The second argument is the number of files in the whole job, not of those already there: the
    // longer question below passes 9 with a list of 7.
    const ExistingQuestion one = existing_output_question({taken}, 1);
    EXPECT_EQ(one.title, QStringLiteral("输出文件已存在"));
    EXPECT_TRUE(one.text.contains(taken));
    QStringList many;
    for (int i = 0; i < 7; ++i)
        many << touch(dir.file(QStringLiteral("f%1_x4.mp4").arg(i)));
    const ExistingQuestion list = existing_output_question(many, 9);
    EXPECT_TRUE(list.text.startsWith(QStringLiteral("9 个文件中有 7 个的输出已存在")));
    // The list shows five names, so f4 is the last one in and f5 the first one out, which leaves 7
    // - 5 = 2 to be counted in words.
    EXPECT_TRUE(list.text.contains(many[4]));
    EXPECT_FALSE(list.text.contains(many[5]));  // a long list is cut, and says how much is left
    EXPECT_TRUE(list.text.contains(QStringLiteral("另有 2 个")));
    // Both forms of the question must offer all three answers, and neither may mention a command
    // line flag.
    for (const QString& text : {one.text, list.text}) {
        for (const QString& word :
             {QStringLiteral("替换"), QStringLiteral("跳过"), QStringLiteral("取消")})
            EXPECT_TRUE(text.contains(word)) << word.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("--")));
    }

    EXPECT_EQ(existing_output_reason(taken, AnswerFrom::CommandLine),
              QStringLiteral("输出已存在 %1 (用 --overwrite 覆盖)").arg(taken));
    EXPECT_FALSE(existing_output_reason(taken, AnswerFrom::Window).contains(QStringLiteral("--")));
    EXPECT_TRUE(existing_output_reason(taken, AnswerFrom::Window).contains(taken));
}
