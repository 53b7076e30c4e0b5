// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileInfo>
#include <gtest/gtest.h>

#include "gui/video/video_tab.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

// The real video job driven through the window, offscreen.
namespace corvanta {
namespace {

using testing::drain_events;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

// Runs the video job from the tab's own controls to its end, once with a missing input and once on
// a short real clip. The work runs beside the UI thread and its results return through the event
// loop, so each test starts the job, waits for idle() and only then reads the dialogs, the log and
// the output.
class VideoJobEndToEndTest : public ::testing::Test {
protected:
    // Joining comes first: drained earlier, the queue could still receive events from a running
    // worker. The window is a member and lives until both steps are done.
    void TearDown() override {
        tab().workers().join_all();
        drain_events();
    }
    VideoTab& tab() { return *w_.app->video_frame; }
    // Asks for the flag and both buttons, so a wait ends only when the controls have caught up
    // with the job.
    bool idle() {
        return !tab().is_processing() && tab().video_start_button()->isEnabled() &&
               !tab().video_stop_button()->isEnabled();
    }

    Window w_;
};

TEST_F(VideoJobEndToEndTest, MissingInputGoesRunningThenIdleWithOnlyTheBox) {
    ScratchDir dir;
    tab().set_input_path(dir.file(QStringLiteral("没有.mp4")));
    tab().set_output_path(dir.file(QStringLiteral("out.mp4")));
    // The pane already holds the start-up lines, so the log is compared with this copy and not
    // with an empty text.
    const QString log_before = tab().task().log_contents();
    tab().start_video_processing();
    // Checked without a wait: start must set the running state before it returns.
    EXPECT_TRUE(tab().is_processing());
    EXPECT_FALSE(tab().video_start_button()->isEnabled());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    ASSERT_EQ(w_.dialogs->shown.size(), 1u);
    EXPECT_EQ(w_.dialogs->shown[0].title, QStringLiteral("错误"));
    EXPECT_EQ(w_.dialogs->shown[0].message, QStringLiteral("请选择有效的输入视频文件"));
    EXPECT_EQ(tab().task().log_contents(), log_before);
    EXPECT_EQ(tab().task().progress_var(), 0.0);
}

TEST_F(VideoJobEndToEndTest, FullJobOnAShortClipEndsWithAPlayableOutputWithSound) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    ScratchDir dir;
    const int frames = 8;
    const QString clip = testing::make_test_clip(dir, QStringLiteral("源 片.mp4"), 96, 64, 25,
                                                 frames, QStringLiteral("aac"));
    w_.dialogs->paths = {clip};
    tab().browse_video_input();
    // The clip is read in the background; all 8 frames must be in the preview before the job
    // starts.
    ASSERT_TRUE(wait_until([&] { return tab().player()->preview_frames().size() == 8u; }));
    tab().interpolation_row()->option(0)->click();  // x2
    tab().enhancement_row()->option(1)->click();
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle(); }, 180000));

    const auto infos = w_.dialogs->of_kind(QStringLiteral("info"));
    ASSERT_EQ(infos.size(), 1u) << tab().task().log_contents().toStdString();
    EXPECT_EQ(infos[0].title, QStringLiteral("成功"));
    EXPECT_EQ(infos[0].message, QStringLiteral("视频处理完成!"));
    EXPECT_TRUE(w_.dialogs->of_kind(QStringLiteral("error")).empty());
    const QString output = tab().output_path();
    // No output path was set, so the tab derived this name from the input.
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("源 片_enhanced.mp4"));
    ASSERT_TRUE(QFileInfo::exists(output));
    // Doubling puts one new frame into each of the 7 gaps between 8 frames, and the last frame has
    // no gap after it: 7 * 2 + 1 = 15.
    EXPECT_EQ(testing::probe_frame_count(output), (frames - 1) * 2 + 1);
    EXPECT_TRUE(testing::has_audio_stream(output));
    EXPECT_FALSE(tab().player()->preview_playing());
}

}  // namespace
}  // namespace corvanta
