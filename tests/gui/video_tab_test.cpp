// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/video_tab.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "gui/preview/preview_canvas.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

namespace corvanta {
namespace {

using testing::drain_events;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

// A job that reports, then waits until it is cancelled or released, and afterwards still
// reports a line and a success box, as a careless job might: the window must drop them.
struct FakeJob {
    std::atomic<bool> started{false};
    std::atomic<bool> saw_cancel{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    VideoJobSettings settings;

    VideoTab::VideoJobFunction function() {
        return [this](const VideoJobSettings& s, Reporter& reporter, const CancelToken& cancel) {
            settings = s;
            reporter.log(QStringLiteral("🎬 视频处理开始"));
            reporter.status(QStringLiteral("📦 提取帧中..."), 10.0);
            started = true;
            while (!cancel.cancelled() && !release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            saw_cancel = cancel.cancelled();
            // Late reports after a stop; a real job would return Stopped here.
            reporter.status(QStringLiteral("💾 保存视频中..."), 50.0);
            reporter.log(QStringLiteral("🎉 处理完成!"));
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                         QStringLiteral("视频处理完成!"));
            finished = true;
            return cancel.cancelled() ? JobOutcome::stopped() : JobOutcome::done();
        };
    }
};

class VideoTabTest : public ::testing::Test {
protected:
    VideoTab& tab() { return *w_.app->video_frame; }
    PreviewPlayer& player() { return *tab().player(); }
    QStringList log_lines() { return testing::log_lines(tab().task()); }
    QString last_log_line() { return testing::last_log_line(tab().task()); }
    bool running_look() {
        return tab().is_processing() && !tab().video_start_button()->isEnabled() &&
               tab().video_stop_button()->isEnabled();
    }
    bool idle_look() {
        return !tab().is_processing() && tab().video_start_button()->isEnabled() &&
               !tab().video_stop_button()->isEnabled();
    }
    // Plays a few fake samples, as an analysis result would.
    void show_fake_video(int frames = 3) {
        PreviewFrames samples;
        for (int i = 0; i < frames; ++i) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(QColor(20 * i, 40, 60));
            samples.push_back(image);
        }
        tab()._update_video_info_ui({25.0, frames, frames / 25.0, samples});
    }
    void wait_for_workers() {
        ASSERT_TRUE(wait_until([&] { return tab().workers().running() == 0; }, 10000));
        drain_events();
    }

    // Workers are joined and their posts applied before the window goes: an action still
    // queued when the application object is torn down would be destroyed inside Qt's clean-up.
    void TearDown() override {
        tab().workers().cancel_all();
        tab().workers().join_all();
        drain_events();
    }

    FakeJob job_;  // outlives the window, whose workers run it
    Window w_;
};

TEST_F(VideoTabTest, SectionsInOrderAndInitialState) {
    QStringList captions;
    for (QGroupBox* box : tab().findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        captions << box->title();
    EXPECT_EQ(captions,
              (QStringList{"📁 视频文件设置", "📊 视频信息", "👁️ 视频预览",
                           "⚙️ 视频处理参数", "📊 视频处理进度", "📋 视频处理日志"}));
    EXPECT_EQ(tab().interpolation_factor(), 4);
    EXPECT_EQ(tab().enhancement_level(), 2);
    EXPECT_EQ(tab().method_var(), QStringLiteral("optical"));
    EXPECT_TRUE(tab().interpolation_row()->option(1)->isChecked());
    EXPECT_EQ(tab().video_info_label()->text(), QStringLiteral("请先选择视频文件"));
    EXPECT_EQ(tab().video_info_label()->property("colour").toString(), QStringLiteral("#6c757d"));
    EXPECT_TRUE(idle_look());
    EXPECT_EQ(tab().video_start_button()->text(), QStringLiteral("🚀 开始视频处理"));
    EXPECT_EQ(tab().video_stop_button()->text(), QStringLiteral("⏹️ 停止处理"));
    EXPECT_EQ(player().play_button()->text(), QStringLiteral("⏸️ 暂停"));
}

TEST_F(VideoTabTest, BrowseDialogsAndDefaultOutput) {
    ScratchDir dir;
    // Cancelled: nothing changes and no analysis starts.
    tab().browse_video_input();
    ASSERT_EQ(w_.dialogs->of_kind("open").size(), 1u);
    const auto open = w_.dialogs->of_kind("open").front();
    EXPECT_EQ(open.title, QStringLiteral("选择输入视频文件"));
    EXPECT_EQ(open.message, QStringLiteral("视频文件 (*.mp4 *.avi *.mov *.mkv *.wmv *.flv *.webm "
                                           "*.m4v *.mts);;所有文件 (*)"));
    EXPECT_TRUE(tab().input_path().isEmpty());
    EXPECT_EQ(log_lines().size(), 2);

    // The first input fills the output; a second one keeps it.
    w_.dialogs->paths = {dir.file("a.b.mkv"), dir.file("holiday.mov")};
    tab().browse_video_input();
    EXPECT_EQ(tab().output_path(), dir.file("a.b_enhanced.mp4"));
    EXPECT_TRUE(last_log_line().endsWith(QStringLiteral("📦 正在分析视频文件...")));
    tab().browse_video_input();
    EXPECT_EQ(tab().input_path(), dir.file("holiday.mov"));
    EXPECT_EQ(tab().output_path(), dir.file("a.b_enhanced.mp4"));
    wait_for_workers();
    // Missing files: the analysis says nothing more.
    EXPECT_EQ(log_lines().size(), 4);

    w_.dialogs->paths = {dir.file("out.mp4"), QString()};
    tab().browse_video_output();
    const auto save = w_.dialogs->of_kind("save").front();
    EXPECT_EQ(save.title, QStringLiteral("选择输出视频文件"));
    EXPECT_EQ(save.suffix, QStringLiteral("mp4"));
    EXPECT_EQ(save.message, QStringLiteral("MP4文件 (*.mp4);;所有文件 (*)"));
    EXPECT_EQ(tab().output_path(), dir.file("out.mp4"));
    tab().browse_video_output();  // cancelled
    EXPECT_EQ(tab().output_path(), dir.file("out.mp4"));
}

// A codec the output's container cannot hold renames the output's extension, with a line in
// the log, instead of a refusal at the start; a container that holds it, or a name the tab did
// not choose a container for, stays as it is.
TEST_F(VideoTabTest, OutputExtensionFollowsTheCodec) {
    struct Step {
        const char* output;  // typed before the codec is chosen; null keeps the field
        const char* codec;
        const char* expected;
    };
    const Step steps[] = {
        {"/v/a_enhanced.mp4", "ffv1", "/v/a_enhanced.mkv"},
        {nullptr, "h264", "/v/a_enhanced.mkv"},  // Matroska takes H.264: kept
        {"/v/b.MP4", "prores", "/v/b.mov"},
        {nullptr, "ffv1", "/v/b.mkv"},
        {"/v/c.d.mov", "h265", "/v/c.d.mov"},
        {"/v/e.avi", "ffv1", "/v/e.avi"},
        {"", "ffv1", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.output ? step.output : "(kept)") + " " + step.codec);
        tab().codec_row()->set_value(QString());
        if (step.output)
            tab().set_output_path(QString::fromUtf8(step.output));
        const QString before = tab().output_path();
        const qsizetype lines = log_lines().size();
        // Clicked, as the user chooses ("自动" comes first).
        tab()
            .codec_row()
            ->option(1 +
                     static_cast<int>(video_codec_names().indexOf(QString::fromLatin1(step.codec))))
            ->click();
        ASSERT_EQ(tab().codec_var(), QString::fromLatin1(step.codec));
        EXPECT_EQ(tab().output_path(), QString::fromUtf8(step.expected));
        if (before == tab().output_path()) {
            EXPECT_EQ(log_lines().size(), lines);
        } else {
            EXPECT_TRUE(last_log_line().contains(QStringLiteral("🔄 输出文件改为 ") +
                                                 QFileInfo(tab().output_path()).fileName()))
                << last_log_line().toStdString();
        }
    }
}

TEST_F(VideoTabTest, AnalysisOfARealClipThenAZeroFrameVideoKeepsThePreview) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    ScratchDir dir;
    const QString clip = testing::make_test_clip(dir, "clip.mp4", 96, 64, 25, 40);
    w_.dialogs->paths = {clip};
    tab().browse_video_input();
    ASSERT_TRUE(wait_until([&] { return player().preview_frames().size() == 30; }));
    EXPECT_EQ(tab().video_info_label()->text(),
              QStringLiteral("帧率: 25.00 FPS | 总帧数: 40 | 时长: 00:01"));
    EXPECT_EQ(tab().video_info_label()->property("colour").toString(), QStringLiteral("#06d6a0"));
    EXPECT_TRUE(player().preview_playing());
    EXPECT_TRUE(player().step_pending());
    EXPECT_EQ(player().preview_canvas()->image_rect().size(), QSize(96, 64));

    // A container that reports 0 frames: a clear failure line, and the earlier state stays.
    tab().set_frame_source_factory([](const QString& path) {
        struct Zero final : FrameSource {
            bool is_opened() const override { return true; }
            double fps() const override { return 25.0; }
            double frame_count() const override { return 0.0; }
            bool read_at(int, cv::Mat&) override { return false; }
        };
        (void)path;
        return std::make_unique<Zero>();
    });
    tab().load_video_info_and_preview();
    wait_for_workers();
    EXPECT_TRUE(last_log_line().contains(QStringLiteral("❌ 分析失败: ")));
    EXPECT_EQ(tab().video_frames(), 40);
    EXPECT_EQ(tab().video_info_label()->text(),
              QStringLiteral("帧率: 25.00 FPS | 总帧数: 40 | 时长: 00:01"));
    EXPECT_EQ(player().preview_frames().size(), 30u);
    EXPECT_TRUE(player().preview_playing());
}

TEST_F(VideoTabTest, StartWithEmptyInputShowsOnlyTheBox) {
    tab().set_video_job(job_.function());
    show_fake_video();
    const int lines = static_cast<int>(log_lines().size());
    tab().start_video_processing();
    ASSERT_EQ(w_.dialogs->shown.size(), 1u);
    EXPECT_EQ(w_.dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(w_.dialogs->shown[0].title, QStringLiteral("错误"));
    EXPECT_EQ(w_.dialogs->shown[0].message, QStringLiteral("请选择输入视频文件"));
    EXPECT_TRUE(player().preview_playing());
    EXPECT_TRUE(idle_look());
    EXPECT_EQ(tab().workers().running(), 0);
    EXPECT_EQ(log_lines().size(), lines);
}

// The status line says what the tab does now: a start never leaves the previous job's last
// status beside a reset bar, and a failed job says it failed, whether it failed at once (the
// real job refusing a missing input) or during a stage (the bar stays where it stopped).
TEST_F(VideoTabTest, StatusAfterAFailedStartSaysWhatTheTabDoes) {
    struct Case {
        const char* name;
        VideoTab::VideoJobFunction job;
        QString input;
        double bar_after;
        QString error_line;  // the log's line for a failure no one else reported
    };
    const Case cases[] = {
        {"missing input", process_video, QStringLiteral("/no/such/in.mp4"), 0.0, {}},
        {"failure while reading",
         [](const VideoJobSettings&, Reporter& reporter, const CancelToken&) {
             reporter.status(QStringLiteral("📦 提取帧中... 3/10"), 30.0);
             reporter.log(QStringLiteral("❌ 处理失败: 无法提取视频帧"));
             return JobOutcome::failed(QStringLiteral("无法提取视频帧"));
         },
         QStringLiteral("/in.mp4"),
         30.0,
         {}},
        {"a failure the job lets escape still reaches the log and a box",
         [](const VideoJobSettings&, Reporter& reporter, const CancelToken&) -> JobOutcome {
             reporter.status(QStringLiteral("💾 保存视频中... 4/10"), 40.0);
             throw std::runtime_error("disk on fire");
         },
         QStringLiteral("/in.mp4"), 40.0, QStringLiteral("❌ 处理失败: disk on fire")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab().set_video_job(c.job);
        tab().update_video_status(QStringLiteral("💾 视频保存完成"), 100.0);
        tab().set_input_path(c.input);
        tab().set_output_path(QStringLiteral("/tmp/out.mp4"));
        tab().start_video_processing();
        EXPECT_NE(tab().task().status_text(), QStringLiteral("💾 视频保存完成"));
        EXPECT_EQ(tab().task().progress_var(), 0.0);
        ASSERT_TRUE(wait_until([&] { return idle_look(); }));
        wait_for_workers();
        EXPECT_EQ(tab().task().status_text(), QStringLiteral("❌ 处理失败"));
        EXPECT_EQ(tab().task().progress_var(), c.bar_after);
        if (!c.error_line.isEmpty()) {
            EXPECT_TRUE(last_log_line().endsWith(c.error_line)) << last_log_line().toStdString();
            ASSERT_FALSE(w_.dialogs->of_kind(QStringLiteral("error")).empty());
            EXPECT_EQ(w_.dialogs->of_kind(QStringLiteral("error")).back().message,
                      QStringLiteral("处理失败: disk on fire"));
        }
    }
}

TEST_F(VideoTabTest, JobGetsTheSettingsAndEndsIdleAfterItsBox) {
    tab().set_video_job(job_.function());
    show_fake_video();
    tab().set_input_path("/in.mp4");
    tab().set_output_path("/out.mp4");
    tab().interpolation_row()->option(3)->click();
    tab().enhancement_row()->option(0)->click();
    tab().method_row()->option(0)->click();
    tab().task().set_progress(70);
    tab().start_video_processing();
    EXPECT_TRUE(running_look());
    EXPECT_FALSE(player().preview_playing());
    EXPECT_EQ(tab().task().progress_var(), 0.0);
    ASSERT_TRUE(wait_until([&] { return job_.started.load(); }));
    EXPECT_EQ(job_.settings.input_path, QStringLiteral("/in.mp4"));
    EXPECT_EQ(job_.settings.output_path, QStringLiteral("/out.mp4"));
    EXPECT_EQ(job_.settings.interpolation_factor, 14);
    EXPECT_EQ(job_.settings.enhancement_level, 0);
    EXPECT_EQ(job_.settings.method, QStringLiteral("linear"));

    job_.release = true;
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    ASSERT_EQ(w_.dialogs->of_kind("info").size(), 1u);
    EXPECT_EQ(w_.dialogs->of_kind("info")[0].message, QStringLiteral("视频处理完成!"));
    EXPECT_TRUE(last_log_line().endsWith(QStringLiteral("🎉 处理完成!")));
    EXPECT_FALSE(player().preview_playing());  // the job does not restart the preview
}

TEST_F(VideoTabTest, StopShowsStoppingUntilTheJobEndsAndDropsWhatItSaidMeanwhile) {
    tab().set_video_job(job_.function());
    tab().set_input_path("/in.mp4");
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] {
        return job_.started && tab().task().status_text() == QStringLiteral("📦 提取帧中...");
    }));
    tab().video_stop_button()->click();
    // At once the tab says it is stopping; nothing can be started until the job has ended.
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("⏹️ 正在停止…"));
    EXPECT_TRUE(tab().is_processing());
    EXPECT_FALSE(tab().video_start_button()->isEnabled());
    EXPECT_FALSE(tab().video_stop_button()->isEnabled());

    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    EXPECT_TRUE(job_.saw_cancel);
    EXPECT_TRUE(job_.finished);
    EXPECT_EQ(tab().video_job().current()->state(), JobState::Stopped);
    // The late line and box of the stopped job were held back and dropped.
    EXPECT_TRUE(w_.dialogs->of_kind("info").empty());
    EXPECT_FALSE(log_lines().contains(QStringLiteral("🎉 处理完成!")));
    EXPECT_TRUE(last_log_line().endsWith(QStringLiteral("⚠️ 处理已停止")));
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("处理已停止"));
    EXPECT_EQ(tab().task().progress_var(), 0.0);
}

// The stop arrives after the job has put its file in place: the job is done, and the tab
// says so with the job's own lines and box, never "stopped" over a replaced file.
TEST_F(VideoTabTest, AStopAfterTheCommitEndsDone) {
    std::atomic<bool> committed{false};
    std::atomic<bool> stop_seen{false};
    tab().set_video_job([&](const VideoJobSettings&, Reporter& reporter, const CancelToken& c) {
        committed = true;  // the file is in place from here
        while (!c.cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop_seen = true;
        reporter.log(QStringLiteral("🎉 处理完成!"));
        reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                     QStringLiteral("视频处理完成!"));
        return JobOutcome::done();
    });
    tab().set_input_path("/in.mp4");
    tab().set_output_path("/out.mp4");
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return committed.load(); }));
    tab().stop_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    EXPECT_TRUE(stop_seen);
    EXPECT_EQ(tab().video_job().current()->state(), JobState::Done);
    EXPECT_EQ(log_lines().mid(log_lines().size() - 2),
              (QStringList{QStringLiteral("🎉 处理完成!"),
                           QStringLiteral("✅ 停止前处理已完成: /out.mp4")}));
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("处理完成"));
    ASSERT_EQ(w_.dialogs->of_kind("info").size(), 1u);
    EXPECT_EQ(w_.dialogs->of_kind("info")[0].title, QStringLiteral("成功"));
}

// A newer analysis replaces the one under way, and a reset drops it: what an abandoned
// analysis finds never reaches the tab.
TEST_F(VideoTabTest, AStaleAnalysisNeverLands) {
    struct SlowSource final : FrameSource {
        SlowSource(double fps, std::atomic<bool>& release) : fps_(fps), release_(release) {}
        bool is_opened() const override { return true; }
        double fps() const override { return fps_; }
        double frame_count() const override { return 90; }
        bool read_at(int, cv::Mat& frame) override {
            while (!release_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame = cv::Mat(24, 32, CV_8UC3, cv::Scalar::all(fps_));
            return true;
        }
        double fps_;
        std::atomic<bool>& release_;
    };
    std::atomic<bool> release_slow{false};
    std::atomic<bool> release_fast{true};
    std::atomic<int> slow_opened{0};
    tab().set_frame_source_factory([&](const QString& path) -> std::unique_ptr<FrameSource> {
        if (path.endsWith(QStringLiteral("long.mp4"))) {
            ++slow_opened;
            return std::make_unique<SlowSource>(50.0, release_slow);
        }
        return std::make_unique<SlowSource>(24.0, release_fast);
    });
    ScratchDir dir;
    const QString long_clip = dir.file(QStringLiteral("long.mp4"));
    const QString short_clip = dir.file(QStringLiteral("short.mp4"));
    for (const QString& p : {long_clip, short_clip}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    struct Case {
        const char* what;
        std::function<void()> then;  // what the user does while the long analysis runs
        double fps;                  // the tab's rate afterwards
        bool info_shown;
    };
    const Case cases[] = {
        {"a second input", [&] { tab().choose_video_input(short_clip); }, 24.0, true},
        {"a reset", [&] { tab().reset_all_video(); }, 30.0, false},
    };
    for (const Case& c : cases) {
        release_slow = false;
        tab().reset_all_video();
        tab()._update_video_info_ui({30.0, 0, 0.0, {}});
        const int opened = slow_opened;
        tab().choose_video_input(long_clip);
        ASSERT_TRUE(wait_until([&] { return slow_opened > opened; })) << c.what;
        c.then();
        release_slow = true;  // the long one would now find its figures: too late
        tab().workers().join_all();
        drain_events();
        EXPECT_EQ(tab().video_fps(), c.fps) << c.what;
        EXPECT_EQ(player().preview_frames().empty(), !c.info_shown) << c.what;
    }
}

TEST_F(VideoTabTest, AStoppedJobsEndDoesNotDisturbANewerJob) {
    FakeJob first;
    FakeJob second;
    tab().set_input_path("/in.mp4");
    tab().set_video_job([&](const VideoJobSettings& s, Reporter& r, const CancelToken&) {
        // The first run ignores the cancel until released, like a long uninterruptible step.
        CancelToken never;
        return first.function()(s, r, never);
    });
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return first.started.load(); }));
    tab().stop_video_processing();

    tab().set_video_job(second.function());
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return second.started.load(); }));
    first.release = true;
    ASSERT_TRUE(wait_until([&] { return first.finished.load(); }));
    drain_events();
    EXPECT_TRUE(running_look());
    EXPECT_TRUE(w_.dialogs->of_kind("info").empty());

    second.release = true;
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    EXPECT_EQ(w_.dialogs->of_kind("info").size(), 1u);
}

// A reset during a job would clear what the job is making while it goes on writing: the reset
// waits, disabled, until the job has ended, and the focus never lands on it.
TEST_F(VideoTabTest, ResetWaitsUntilTheJobHasEnded) {
    tab().set_video_job(job_.function());
    show_fake_video();
    tab().set_input_path("/in.mp4");
    tab().set_output_path("/out.mp4");
    tab().interpolation_row()->option(0)->click();
    tab().reset_button()->setFocus();
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return job_.started.load(); }));
    drain_events();

    EXPECT_FALSE(tab().reset_button()->isEnabled());
    tab().reset_button()->click();  // a disabled button takes no click
    EXPECT_EQ(tab().input_path(), QStringLiteral("/in.mp4"));
    EXPECT_EQ(tab().output_path(), QStringLiteral("/out.mp4"));
    EXPECT_EQ(tab().interpolation_factor(), 2);
    EXPECT_TRUE(running_look());

    // The job goes on with its own settings; afterwards the reset is back and clears.
    job_.release = true;
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    EXPECT_EQ(job_.settings.interpolation_factor, 2);
    EXPECT_TRUE(last_log_line().endsWith(QStringLiteral("🎉 处理完成!")));
    ASSERT_TRUE(tab().reset_button()->isEnabled());
    tab().reset_button()->click();
    EXPECT_TRUE(tab().input_path().isEmpty());
    EXPECT_EQ(tab().interpolation_factor(), 4);
    EXPECT_EQ(tab().video_info_label()->text(), QStringLiteral("请先选择视频文件"));
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("就绪"));
}

TEST_F(VideoTabTest, CloseDuringAJobAsksAndAfterStopDoesNot) {
    tab().set_video_job(job_.function());
    show_fake_video();
    tab().set_input_path("/in.mp4");
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return job_.started.load(); }));
    player().start_preview();

    w_.dialogs->answer_ok = false;
    EXPECT_FALSE(w_.app->on_closing());
    ASSERT_EQ(w_.dialogs->of_kind("question").size(), 1u);
    EXPECT_EQ(w_.dialogs->of_kind("question")[0].title, QStringLiteral("确认"));
    EXPECT_EQ(w_.dialogs->of_kind("question")[0].message,
              QStringLiteral("正在处理中，确定要退出吗？"));
    EXPECT_FALSE(player().preview_playing());
    EXPECT_TRUE(running_look());
    EXPECT_FALSE(job_.saw_cancel);

    // Stopping is not stopped: until the job has ended, closing still asks.
    tab().stop_video_processing();
    EXPECT_FALSE(w_.app->on_closing());
    EXPECT_EQ(w_.dialogs->of_kind("question").size(), 2u);
    ASSERT_TRUE(wait_until([&] { return idle_look() && !tab().is_processing(); }));
    EXPECT_TRUE(w_.app->on_closing());
    EXPECT_EQ(w_.dialogs->of_kind("question").size(), 2u);
}

}  // namespace
}  // namespace corvanta

namespace corvanta {
namespace {

// A source read only in part: the job asks the window, whose question box answers it; the
// job's thread waits for the user, the window does not.
TEST_F(VideoTabTest, AJobsQuestionIsPutToTheUserAndTheAnswerReturnsToTheJob) {
    for (const bool yes : {true, false}) {
        std::atomic<int> answer{-1};
        std::atomic<PartialInput> asked_by{PartialInput::Refuse};
        tab().set_video_job([&](const VideoJobSettings& s, Reporter& reporter, const CancelToken&) {
            asked_by = s.partial;
            answer = reporter.ask(QStringLiteral("只读到 21/50 帧，是否保存可读部分?")) ? 1 : 0;
            return JobOutcome::done();
        });
        w_.dialogs->answer_ok = yes;
        tab().set_input_path("/in.mp4");
        tab().set_output_path("/out.mp4");
        tab().start_video_processing();
        ASSERT_TRUE(wait_until([&] { return answer.load() >= 0 && idle_look(); }));
        EXPECT_EQ(answer.load(), yes ? 1 : 0);
        EXPECT_EQ(asked_by.load(), PartialInput::Ask);
        const auto questions = w_.dialogs->of_kind("question");
        ASSERT_FALSE(questions.empty());
        EXPECT_EQ(questions.back().message, QStringLiteral("只读到 21/50 帧，是否保存可读部分?"));
        wait_for_workers();
    }
}

}  // namespace
}  // namespace corvanta
