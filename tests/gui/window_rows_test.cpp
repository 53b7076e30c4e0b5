// SPDX-License-Identifier: GPL-3.0-or-later
// What the video and conversion tabs show is what their jobs take: a newly chosen or typed
// video replaces the old one's facts at once, the list's row names the file really written,
// a refusal before a start is no failed job, the focus comes back to the start after a stop,
// and a conversion's bar and text show one number.
#include <atomic>
#include <cmath>
#include <thread>

#include <QProgressBar>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/platform/paths.h"
#include "gui/preview/preview_canvas.h"
#include "support/fake_dialogs.h"
#include "support/fake_program.h"
#include "support/media_fixtures.h"

namespace corvanta {
namespace {

using testing::drain_events;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

// Holds until released or stopped; records the settings it was given.
struct HeldJob {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    VideoJobSettings settings;
    VideoTab::VideoJobFunction function() {
        return [this](const VideoJobSettings& s, Reporter& reporter, const CancelToken& cancel) {
            settings = s;
            ++runs;
            reporter.status(QStringLiteral("📦 提取帧中..."), 10.0);
            started = true;
            while (!cancel.cancelled() && !release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return cancel.cancelled() ? JobOutcome::stopped() : JobOutcome::done(1);
        };
    }
};

class WindowRowsTest : public ::testing::Test {
protected:
    VideoTab& tab() { return *w_.app->video_frame; }
    bool idle() { return !tab().is_processing() && tab().video_start_button()->isEnabled(); }
    QString info() { return tab().video_info_label()->text(); }
    QString row_output(int row) {
        return tab().queue().view()->model()->index(row, 3).data(Qt::ToolTipRole).toString();
    }
    void TearDown() override {
        tab().workers().cancel_all();
        tab().workers().join_all();
        w_.app->convert_frame->join_workers();
        drain_events();
    }
    HeldJob job_;
    ScratchDir dir_;
    Window w_;
};

TEST_F(WindowRowsTest, AnotherVideoClearsTheOldFactsAtOnceAndItsRowIsNew) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed for the clips";
    const QString a = testing::make_test_clip(dir_, QStringLiteral("a.mp4"), 64, 48, 25, 10);
    const QString b = testing::make_test_clip(dir_, QStringLiteral("b.mp4"), 96, 64, 30, 45);
    tab().set_video_job(job_.function());
    tab().choose_video_input(a);
    EXPECT_EQ(info(), QStringLiteral("📊 分析中…"));
    ASSERT_TRUE(wait_until([&] { return tab().player()->preview_playing(); }));
    EXPECT_EQ(info(), QStringLiteral("帧率: 25.00 FPS | 总帧数: 10 | 时长: 00:00"));
    job_.release = true;
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    drain_events();
    EXPECT_EQ(tab().queue().status_text(0), QStringLiteral("✅ 完成"));

    tab().choose_video_input(b);
    // Before the analysis has said anything: nothing of a is left on show.
    EXPECT_EQ(info(), QStringLiteral("📊 分析中…"));
    EXPECT_EQ(tab().video_frames(), 0);
    EXPECT_FALSE(tab().player()->preview_playing());
    EXPECT_TRUE(tab().player()->preview_frames().empty());
    EXPECT_FALSE(tab().player()->preview_canvas()->has_image());
    ASSERT_EQ(tab().queue().size(), 1);
    EXPECT_EQ(tab().queue().row(0).input, b);
    EXPECT_EQ(tab().queue().status_text(0), QStringLiteral("⏳ 等待中"));
    ASSERT_TRUE(wait_until([&] { return tab().video_frames() == 45; }));
    EXPECT_EQ(info(), QStringLiteral("帧率: 30.00 FPS | 总帧数: 45 | 时长: 00:01"));
}

TEST_F(WindowRowsTest, ATypedPathConfirmedWithEnterOrTabIsTakenAsAPickedOne) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed for the clip";
    const QString clip = testing::make_test_clip(dir_, QStringLiteral("typed.mp4"), 64, 48, 25, 8);
    w_.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w_.root));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(key);
        tab().reset_all_video();
        QLineEdit* entry = tab().input_path_edit();
        entry->setFocus();
        entry->insert(clip);                         // typed, or pasted
        EXPECT_TRUE(tab().output_path().isEmpty());  // nothing until it is confirmed
        QTest::keyClick(entry, key);
        EXPECT_EQ(tab().output_path(), dir_.file(QStringLiteral("typed_enhanced.mp4")));
        EXPECT_EQ(info(), QStringLiteral("📊 分析中…"));
        ASSERT_EQ(tab().queue().size(), 1);
        EXPECT_EQ(tab().queue().row(0).input, clip);
        ASSERT_TRUE(wait_until([&] { return tab().player()->preview_playing(); }));
        EXPECT_EQ(tab().video_frames(), 8);
    }
    // A typed path that leads nowhere says so on the information line.
    tab().reset_all_video();
    tab().input_path_edit()->setFocus();
    tab().input_path_edit()->insert(dir_.file(QStringLiteral("没有.mp4")));
    QTest::keyClick(tab().input_path_edit(), Qt::Key_Return);
    EXPECT_TRUE(info().startsWith(QStringLiteral("⚠️ 文件不存在: ")));
}

TEST_F(WindowRowsTest, ARefusalBeforeTheStartIsABoxAndNoFailure) {
    tab().set_video_job(job_.function());
    const QString input = testing::write_file(dir_.file(QStringLiteral("in.mp4")), "x");
    tab().choose_video_input(input);
    ASSERT_TRUE(wait_until([&] { return tab().workers().running() == 0; }));
    drain_events();
    tab().set_output_path(QString());
    const QString status = tab().task().status_text();
    tab().start_video_processing();
    drain_events();
    ASSERT_EQ(w_.dialogs->of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(w_.dialogs->of_kind(QStringLiteral("error"))[0].message,
              QStringLiteral("请选择输出视频文件"));
    EXPECT_EQ(tab().task().status_text(), status);
    EXPECT_FALSE(tab().task().log_contents().contains(QStringLiteral("失败")));
    EXPECT_EQ(job_.runs.load(), 0);
    EXPECT_TRUE(idle());
}

TEST_F(WindowRowsTest, TheLoneRowNamesTheFileWrittenBeforeAndAfter) {
    tab().set_video_job(job_.function());
    const QString input = testing::write_file(dir_.file(QStringLiteral("clip.mp4")), "x");
    tab().choose_video_input(input);
    tab().interpolation_row()->option(0)->click();  // ×2: a list would name it clip_x2.mp4
    EXPECT_EQ(row_output(0), dir_.file(QStringLiteral("clip_enhanced.mp4")));
    tab().set_output_path(dir_.file(QStringLiteral("mine.mp4")));
    EXPECT_EQ(row_output(0), dir_.file(QStringLiteral("mine.mp4")));
    job_.release = true;
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    drain_events();
    EXPECT_EQ(job_.settings.output_path, dir_.file(QStringLiteral("mine.mp4")));
    EXPECT_EQ(row_output(0), dir_.file(QStringLiteral("mine.mp4")));
    EXPECT_EQ(tab().queue().view()->model()->index(0, 3).data().toString(),
              QStringLiteral("mine.mp4"));
}

TEST_F(WindowRowsTest, AfterAStopTheFocusIsBackOnTheStartAndQuittingDefaultsToCancel) {
    tab().set_video_job(job_.function());
    w_.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w_.root));
    tab().set_input_path(testing::write_file(dir_.file(QStringLiteral("in.mp4")), "x"));
    tab().video_start_button()->setFocus();
    QTest::keyClick(tab().video_start_button(), Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return job_.started.load(); }));
    EXPECT_TRUE(tab().video_stop_button()->hasFocus());
    EXPECT_FALSE(tab().reset_button()->isEnabled());
    // The file being made stays the one shown: no other can be chosen meanwhile.
    EXPECT_TRUE(tab().input_path_edit()->isReadOnly());
    tab().choose_video_input(dir_.file(QStringLiteral("other.mp4")));
    EXPECT_EQ(tab().input_path(), dir_.file(QStringLiteral("in.mp4")));
    EXPECT_EQ(tab().queue().row(0).input, dir_.file(QStringLiteral("in.mp4")));

    // Quitting would drop the job: Enter on the question keeps it.
    w_.dialogs->answer_ok = false;
    EXPECT_FALSE(w_.app->on_closing());
    ASSERT_EQ(w_.dialogs->question_defaults.size(), 1u);
    EXPECT_EQ(w_.dialogs->question_defaults[0], Dialogs::Default::Cancel);

    QTest::keyClick(tab().video_stop_button(), Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    drain_events();
    EXPECT_EQ(QApplication::focusWidget(), tab().video_start_button());
    EXPECT_TRUE(tab().reset_button()->isEnabled());
}

// The percentage in the status text is the bar's, on every update of a real conversion.
TEST_F(WindowRowsTest, TheConversionsBarAndTextShowOneNumber) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    ConvertTab& convert = *w_.app->convert_frame;
    const QString clip =
        testing::make_test_clip(dir_, QStringLiteral("long.mp4"), 640, 480, 25, 500);
    convert.set_convert_input_path(clip);
    convert.set_convert_output_path(dir_.file(QStringLiteral("out.mkv")));
    convert.start_format_conversion();
    const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    int seen = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const QRegularExpressionMatch m = percent.match(convert.task().status_text());
            if (m.hasMatch()) {
                ++seen;
                // The bar counts tenths of a percent; the text is its whole percent.
                const double bar = convert.task().progress_bar()->value() / 10.0;
                EXPECT_NEAR(m.captured(1).toInt(), bar, 0.5)
                    << convert.task().status_text().toStdString() << " against " << bar;
            }
            return !convert.busy();
        },
        120000));
    EXPECT_GT(seen, 0);
}

// The conversion tab: a typed path is a picked one; while a conversion runs its reset waits,
// and after a stop the focus comes back to the start.
TEST_F(WindowRowsTest, TheConversionTabTakesATypedPathAndGivesTheFocusBackAfterAStop) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed for the clip";
    ConvertTab& convert = *w_.app->convert_frame;
    const QString clip = testing::make_test_clip(dir_, QStringLiteral("in.mp4"), 64, 48, 25, 5);
    // An ffmpeg that reports progress until it is stopped.
    const testing::FakeFfmpeg endless(
        dir_,
        "out=''; for a in \"$@\"; do case \"$a\" in file:*) out=\"${a#file:}\";; esac; done\n"
        "i=0; while true; do i=$((i+1)); echo out_time_us=${i}000; echo progress=continue;"
        " /usr/bin/sleep 0.05; done",
        true, testing::FakeProgram::SearchPath::FakesFirst);
    w_.app->switch_tab(QStringLiteral("convert"));
    w_.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w_.root));
    QLineEdit* entry = convert.convert_input_path_edit();
    entry->setFocus();
    entry->insert(clip);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(convert.convert_output_path(), dir_.file(QStringLiteral("in_converted.mp4")));

    convert.convert_start_button->setFocus();
    QTest::keyClick(convert.convert_start_button, Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return convert.busy(); }));
    EXPECT_TRUE(convert.convert_stop_button->hasFocus());
    EXPECT_FALSE(convert.convert_reset_button->isEnabled());
    QTest::keyClick(convert.convert_stop_button, Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return !convert.busy(); }));
    drain_events();
    EXPECT_EQ(convert.task().status_text(), QStringLiteral("转换已停止"));
    EXPECT_EQ(QApplication::focusWidget(), convert.convert_start_button);
    EXPECT_TRUE(convert.convert_reset_button->isEnabled());
}

}  // namespace
}  // namespace corvanta
