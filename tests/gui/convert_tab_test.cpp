// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QThread>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/fake_dialogs.h"
#include "support/fake_program.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Writes a partial output and reports progress until it is killed.
const QByteArray kEndlessFfmpeg =
    "out=''; for a in \"$@\"; do case \"$a\" in file:*) out=\"${a#file:}\";; esac; done\n"
    "echo partial > \"$out\"\n"
    "i=0; while true; do i=$((i+1)); echo out_time_us=${i}000; echo progress=continue;"
    " /usr/bin/sleep 0.05; done";

// The inner call is fully qualified because, inside this unnamed namespace, the plain name would
// find this function first and hide the helper that takes the task panel.
QStringList log_lines(ConvertTab* tab) {
    return corvanta::testing::log_lines(tab->task());
}

// Every test gets its own window, with its fake dialogs, and its own scratch folder, so no
// recorded box or file carries over from one test to the next.
class ConvertTabTest : public ::testing::Test {
protected:
    ConvertTab* tab() const { return w.app->convert_frame; }
    // Judged by the two buttons alone. While a stop is pending both are disabled, so this stays
    // false until the run has really ended. It says nothing about worker threads; tests that care
    // about those also check running_workers().
    bool idle() const {
        return tab()->convert_start_button->isEnabled() && !tab()->convert_stop_button->isEnabled();
    }
    Window w;
    // Declared after the window and so destroyed before it: a test that starts a conversion waits
    // for its end before it returns, or a worker could still be using files in this folder.
    ScratchDir dir;
};

}  // namespace

TEST_F(ConvertTabTest, SectionsRowsAndButtons) {
    QStringList captions;
    // Only direct children are taken, so a group box nested inside a section would not add a
    // caption. The list follows the order of the tab's children, which makes the comparison check
    // the sections' order too.
    for (auto* box : tab()->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        captions << box->title();
    }
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("📁 文件选择"), QStringLiteral("⚙️ 转换参数"),
                           QStringLiteral("📊 转换进度"), QStringLiteral("📋 转换日志")}));
    struct Row {
        // The texts are the captions the user sees, while initial is the value the row reports.
        // The two differ: the caption "MP4" goes with the value "mp4", and "中" with "medium".
        kit::RadioRow* row;
        QStringList texts;
        QString initial;
    };
    const Row rows[] = {
        {tab()->convert_output_format_row(),
         {"MP4", "AVI", "MKV", "MOV", "WMV"},
         QStringLiteral("mp4")},
        {tab()->convert_image_format_row(),
         {"PNG", "JPG", "JPEG", "BMP", "TIFF", "WEBP"},
         QStringLiteral("png")},
        {tab()->convert_quality_row(), {"低", "中", "高"}, QStringLiteral("medium")},
    };
    for (const Row& r : rows) {
        QStringList texts;
        for (int i = 0; i < r.row->option_count(); ++i)
            texts << r.row->option(i)->text();
        EXPECT_EQ(texts, r.texts);
        EXPECT_EQ(r.row->value().toString(), r.initial);
    }
    EXPECT_EQ(tab()->convert_start_button->text(), QStringLiteral("🔄 开始转换"));
    EXPECT_EQ(tab()->convert_stop_button->text(), QStringLiteral("⏹️ 停止转换"));
    EXPECT_EQ(tab()->convert_reset_button->text(), QStringLiteral("🔄 重置"));
    EXPECT_TRUE(idle());
}

TEST_F(ConvertTabTest, BrowseFillsTheDefaultOutputOnlyWhenEmpty) {
    // One answer for each of the five browse calls below, used up in order. An empty string stands
    // for a dialog the user cancelled, so adding or moving a browse call means changing this list
    // as well.
    w.dialogs->paths = {QStringLiteral("/v/clip.MOV"), QStringLiteral("/v/other.mp4"), QString(),
                        QStringLiteral("/out/x.avi"), QString()};
    tab()->browse_convert_input();
    // The default is the input's path with "_converted" put before the suffix, and the suffix
    // keeps its case: clip.MOV gives clip_converted.MOV.
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/v/clip_converted.MOV"));
    tab()->browse_convert_input();
    EXPECT_EQ(tab()->convert_input_path(), QStringLiteral("/v/other.mp4"));
    // The input has moved on to other.mp4, but the output field was no longer empty, so the
    // earlier path stays.
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/v/clip_converted.MOV"));
    tab()->browse_convert_input();  // cancelled
    EXPECT_EQ(tab()->convert_input_path(), QStringLiteral("/v/other.mp4"));
    tab()->browse_convert_output();
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/out/x.avi"));
    tab()->browse_convert_output();  // cancelled
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/out/x.avi"));

    const auto opens = w.dialogs->of_kind(QStringLiteral("open"));
    EXPECT_EQ(opens[0].title, QStringLiteral("选择输入文件"));
    EXPECT_EQ(opens[0].message,
              QStringLiteral("视频文件 (*.mp4 *.avi *.mov *.mkv *.wmv *.flv *.webm *.m4v *.mts);;"
                             "图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.webp);;所有文件 (*)"));
    const auto saves = w.dialogs->of_kind(QStringLiteral("save"));
    EXPECT_EQ(saves[0].title, QStringLiteral("选择输出文件"));
    // The output field held clip_converted.MOV when this dialog opened, yet the suffix and the
    // filter offered are MP4, which is also the format row's initial value.
    EXPECT_EQ(saves[0].suffix, QStringLiteral("mp4"));
    EXPECT_EQ(saves[0].message, QStringLiteral("MP4文件 (*.mp4);;所有文件 (*)"));
}

TEST_F(ConvertTabTest, ChoosingAFormatRenamesTheOutput) {
    tab()->convert_output_format_row()->option(1)->click();  // no output yet: nothing to rename
    EXPECT_TRUE(tab()->convert_output_path().isEmpty());
    // The name has two dots on purpose: only the last suffix may be replaced, so movie.part1.mp4
    // becomes movie.part1.mkv and "part1" survives.
    tab()->set_convert_output_path(QStringLiteral("/v/movie.part1.mp4"));
    tab()->convert_output_format_row()->option(2)->click();
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/v/movie.part1.mkv"));
    // The picture row rewrites the same output path as the video row: whichever was clicked last
    // decides the suffix, here option 5, WEBP, after MKV.
    tab()->convert_image_format_row()->option(5)->click();
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/v/movie.part1.webp"));
    // With no suffix to replace, the chosen one is appended.
    tab()->set_convert_output_path(QStringLiteral("/v/noext"));
    tab()->convert_image_format_row()->option(1)->click();
    EXPECT_EQ(tab()->convert_output_path(), QStringLiteral("/v/noext.jpg"));
}

TEST_F(ConvertTabTest, StartIsRefusedBeforeAnythingChanges) {
    // One byte is enough, since these refusals depend on paths and names. Even the
    // video-into-picture case goes by the .mp4 name and not by the content.
    const QString input = write_file(dir.file(QStringLiteral("in.mp4")), "x");
    // Two missing levels that an accepted start would create. The loop checks after each case that
    // they are still missing, so a refusal has to come before the folder is made.
    const QString new_folder = dir.file(QStringLiteral("new/sub"));
    struct Case {
        QString input, output, error;
    };
    // The first case leaves both fields empty and expects the message about the input, which fixes
    // the order of the checks: input first, then output.
    const Case cases[] = {
        {{}, {}, QStringLiteral("请选择输入文件")},
        {input, {}, QStringLiteral("请选择输出文件")},
        {dir.file(QStringLiteral("gone.mp4")), new_folder + QStringLiteral("/o.mp4"),
         QStringLiteral("输入文件不存在")},
        {input, input, QStringLiteral("输出文件不能与输入文件相同，请另选输出路径: %1").arg(input)},
        // A video into a picture name used to end in an MPEG-4 stream called frame.png.
        {input, new_folder + QStringLiteral("/frame.png"),
         QStringLiteral("视频不能转换为图片格式 (.png)，请选择视频格式的输出文件: %1")
             .arg(new_folder + QStringLiteral("/frame.png"))},
        {input, dir.path(),
         QStringLiteral("输出路径是一个文件夹，请在后面写上文件名: %1").arg(dir.path())},
    };
    for (const Case& c : cases) {
        w.dialogs->shown.clear();
        tab()->set_convert_input_path(c.input);
        tab()->set_convert_output_path(c.output);
        tab()->start_format_conversion();
        ASSERT_EQ(w.dialogs->shown.size(), 1u);
        EXPECT_EQ(w.dialogs->shown[0].kind, QStringLiteral("error"));
        EXPECT_EQ(w.dialogs->shown[0].title, QStringLiteral("错误"));
        EXPECT_EQ(w.dialogs->shown[0].message, c.error);
        EXPECT_TRUE(idle());
        EXPECT_FALSE(QFileInfo::exists(new_folder));
    }

    // A folder that cannot be made: the system's reason, and the buttons stay as they were.
    w.dialogs->shown.clear();
    // The parent in this path is the regular file in.mp4, so creating a folder below it fails
    // whatever the permissions are.
    tab()->set_convert_output_path(input + QStringLiteral("/sub/o.mp4"));
    tab()->start_format_conversion();
    ASSERT_EQ(w.dialogs->shown.size(), 1u);
    EXPECT_TRUE(w.dialogs->shown[0].message.startsWith(QStringLiteral("无法创建输出文件夹: ")));
    EXPECT_TRUE(idle());
    // Idle buttons alone would not rule out a worker running in the background, so the count is
    // checked as well.
    EXPECT_EQ(tab()->running_workers(), 0);
}

TEST_F(ConvertTabTest, ConvertsAVideoIntoANewFolder) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg";
    const QString input = make_test_clip(dir, QStringLiteral("clip.mp4"), 96, 64, 25, 10);
    // Two missing levels, with a space and non-ASCII characters in the name, so both folder
    // creation and the path handed to ffmpeg are exercised.
    const QString output = dir.file(QStringLiteral("新 folder/a/out.mkv"));
    tab()->set_convert_input_path(input);
    tab()->set_convert_output_path(output);
    tab()->start_format_conversion();
    // Checked before any waiting: the folder has to exist by the time the start call returns.
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("新 folder/a"))).isDir());
    EXPECT_FALSE(tab()->convert_start_button->isEnabled());
    EXPECT_TRUE(tab()->convert_stop_button->isEnabled());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    // Handles whatever is still queued once the buttons are back, so that the status, log and box
    // read below are final.
    drain_events();
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("转换完成"));
    EXPECT_EQ(tab()->task().progress_var(), 100.0);
    EXPECT_EQ(log_lines(tab()).first(), QStringLiteral("🔄 开始格式转换..."));
    EXPECT_EQ(log_lines(tab()).last(), QStringLiteral("✅ 视频转换完成"));
    const auto infos = w.dialogs->of_kind(QStringLiteral("info"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("成功"));
    EXPECT_EQ(infos[0].message, QStringLiteral("视频转换完成!"));
    // The clip was made with 10 frames, so the same count in the output shows that nothing was cut
    // off.
    EXPECT_EQ(probe_frame_count(output), 10);
}

TEST_F(ConvertTabTest, FailedConversionLogsAndReturnsToIdle) {
    // An unsupported suffix is not refused at the start: the output folder is still made, and the
    // reason then arrives in the log and the status, without a box.
    tab()->set_convert_input_path(write_file(dir.file(QStringLiteral("a.gif")), "x"));
    tab()->set_convert_output_path(dir.file(QStringLiteral("out/o.png")));
    tab()->start_format_conversion();
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("out"))).isDir());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(log_lines(tab()).last(),
              QStringLiteral(
                  "❌ 转换失败: 不支持的文件格式: a.gif (.gif 不在可转换的视频和图片格式之内)"));
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("转换失败"));
    EXPECT_TRUE(w.dialogs->shown.empty());
}

TEST_F(ConvertTabTest, StopShowsStoppingUntilTheWorkerEndsAndANewerRunIsLeftAlone) {
    if (!corvanta::testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed for the clip";
    // A real clip, so the look at the input passes and the endless ffmpeg is what runs.
    const QString input =
        corvanta::testing::make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 5);
    // Set up only after the clip is made, because the clip needs the real ffmpeg and the fake
    // comes first on the search path from here on.
    corvanta::testing::FakeFfmpeg fake(dir, kEndlessFfmpeg, true,
                                       corvanta::testing::FakeProgram::SearchPath::FakesFirst);
    // The old content is the witness: the fake writes "partial" to the output it is given, so the
    // final comparison shows whether any stopped run reached the user's file.
    const QString output = write_file(dir.file(QStringLiteral("out.mp4")), "old");
    w.dialogs->existing_answer = ExistingAnswer::Replace;  // the user said to replace it
    tab()->set_convert_input_path(input);
    tab()->set_convert_output_path(output);
    tab()->start_format_conversion();
    ASSERT_EQ(w.dialogs->of_kind(QStringLiteral("existing")).size(), 1u);
    // The question has been counted and is cleared away, so that the check for an empty list at
    // the end covers every later box. The same is done after each start below.
    w.dialogs->shown.clear();
    ASSERT_TRUE(wait_until(
        [&] { return tab()->task().status_text().startsWith(QStringLiteral("🎬 视频转换中...")); }));
    tab()->stop_format_conversion();
    // Not stopped yet: the worker still has to end its ffmpeg, and nothing can start meanwhile.
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("⏹️ 正在停止…"));
    EXPECT_FALSE(tab()->convert_start_button->isEnabled());
    EXPECT_FALSE(tab()->convert_stop_button->isEnabled());
    // Read straight after the stop call, with no events handled in between: stopping is a state of
    // its own, and Stopped follows only when the run has ended.
    EXPECT_EQ(tab()->conversion().current()->state(), JobState::Stopping);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(tab()->conversion().current()->state(), JobState::Stopped);
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("转换已停止"));
    EXPECT_EQ(tab()->task().progress_var(), 0.0);
    EXPECT_EQ(log_lines(tab()).last(), QStringLiteral("⚠️ 转换已停止"));

    // Stopped again, and a second start at once, while the first worker may still be killing
    // its ffmpeg: the first one's end must not touch the second.
    tab()->start_format_conversion();
    // The answer given earlier still holds, but the question is asked again for every start.
    ASSERT_EQ(w.dialogs->of_kind(QStringLiteral("existing")).size(), 1u);
    w.dialogs->shown.clear();
    ASSERT_TRUE(wait_until([&] { return tab()->running_workers() == 1; }));
    tab()->stop_format_conversion();
    // Called directly, without the button, so it can come before the stopped run has ended. The
    // question counted next shows that this start was not turned away.
    tab()->start_format_conversion();
    ASSERT_EQ(w.dialogs->of_kind(QStringLiteral("existing")).size(), 1u);
    w.dialogs->shown.clear();
    ASSERT_TRUE(wait_until([&] { return tab()->running_workers() == 1; }, 10000));
    drain_events();
    EXPECT_FALSE(tab()->convert_start_button->isEnabled()) << "the stopped run re-enabled start";
    EXPECT_TRUE(tab()->convert_stop_button->isEnabled());

    tab()->stop_format_conversion();
    // Both conditions are needed: the buttons show that the last run has ended for the user, the
    // count that no worker is left from either run.
    ASSERT_TRUE(wait_until([&] { return idle() && tab()->running_workers() == 0; }));
    EXPECT_EQ(log_lines(tab()).last(), QStringLiteral("⚠️ 转换已停止"));
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("转换已停止"));
    EXPECT_TRUE(w.dialogs->shown.empty());
    EXPECT_EQ(read_file(output), QByteArray("old"));
    // The two files are in.mp4 and out.mp4. Hidden files are listed too, so a leftover partial
    // output would raise the count even under a dotted name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A stop that arrives while a large picture is being encoded: the file must not go into place
// afterwards, and the tab must not call "stopped" a conversion that replaced the user's file.
TEST_F(ConvertTabTest, StopDuringTheEncodeLeavesTheOldFileAndSaysStopped) {
    // 3000 rows of 4000 pixels at 3 bytes each make 36,000,000 bytes. Random noise hardly
    // compresses, which keeps the encoder busy long enough for the stop to arrive in the middle.
    cv::Mat noise(3000, 4000, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    const QString input = dir.file(QStringLiteral("big.bmp"));
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(input).toStdString(), noise));
    // Plain text and not a picture, so any encoded output put in its place would differ from it.
    const QString keep = write_file(dir.file(QStringLiteral("keep.png")), "the user's picture");
    w.dialogs->existing_answer = ExistingAnswer::Replace;  // the user said to replace it
    tab()->set_convert_input_path(input);
    tab()->set_convert_output_path(keep);
    tab()->start_format_conversion();
    ASSERT_EQ(w.dialogs->of_kind(QStringLiteral("existing")).size(), 1u);
    w.dialogs->shown.clear();
    ASSERT_TRUE(wait_until(
        [&] { return tab()->task().status_text() == QStringLiteral("🖼️ 图片转换中..."); }));
    // Past the read: the slow part of a noisy picture is the compression of its PNG.
    QThread::msleep(700);
    tab()->stop_format_conversion();
    // The limit is two minutes, because an encode that has already begun can take long on a slow
    // machine.
    ASSERT_TRUE(wait_until([&] { return idle(); }, 120000));
    EXPECT_EQ(read_file(keep), QByteArray("the user's picture"));
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("转换已停止"));
    EXPECT_EQ(log_lines(tab()).last(), QStringLiteral("⚠️ 转换已停止"));
    EXPECT_TRUE(w.dialogs->shown.empty());
    // The exact listing also shows that no temporary file of the stopped encode stays behind.
    EXPECT_EQ(folder_entries(dir.path()),
              (QStringList{QStringLiteral("big.bmp"), QStringLiteral("keep.png")}));
}

TEST_F(ConvertTabTest, ResetRestoresEverythingButTheButtons) {
    tab()->set_convert_input_path(QStringLiteral("/v/a.mp4"));
    tab()->set_convert_output_path(QStringLiteral("/v/b.mp4"));
    // The options clicked here are MKV, BMP and "高", each different from its row's initial value,
    // so a reset that skipped a row would show.
    tab()->convert_output_format_row()->option(2)->click();
    tab()->convert_image_format_row()->option(3)->click();
    tab()->convert_quality_row()->option(2)->click();
    tab()->update_convert_status(QStringLiteral("转换失败"), 40);
    tab()->log_convert(QStringLiteral("line"));
    // Disabled by hand so that the last check means something: reset must leave the button as it
    // finds it, since enabling it would allow a second start during a run.
    tab()->convert_start_button->setEnabled(false);
    tab()->reset_all_convert();
    EXPECT_TRUE(tab()->convert_input_path().isEmpty());
    EXPECT_TRUE(tab()->convert_output_path().isEmpty());
    EXPECT_EQ(tab()->convert_output_format(), QStringLiteral("mp4"));
    EXPECT_EQ(tab()->convert_image_format(), QStringLiteral("png"));
    EXPECT_EQ(tab()->convert_quality(), QStringLiteral("medium"));
    EXPECT_EQ(tab()->task().status_text(), QStringLiteral("就绪"));
    EXPECT_EQ(tab()->task().progress_var(), 0.0);
    // The whole log is compared: the earlier line is gone, and the reset's own message is written
    // after the clearing.
    EXPECT_EQ(log_lines(tab()), QStringList{QStringLiteral("🔄 已重置所有转换设置")});
    EXPECT_FALSE(tab()->convert_start_button->isEnabled());
}
