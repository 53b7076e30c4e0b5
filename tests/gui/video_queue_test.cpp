// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/video_queue.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "engine/platform/paths.h"
#include "gui/video/video_tab.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

namespace corvanta {
namespace {

using testing::drain_events;
using testing::drop_on;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

// A job that records which files it was given, fails the ones named "broken", and holds the
// ones named "slow" until it is stopped.
struct ScriptedJob {
    std::mutex mutex;
    std::vector<VideoJobSettings> seen;
    std::atomic<bool> slow_started{false};

    VideoTab::VideoJobFunction function() {
        return [this](const VideoJobSettings& s, Reporter& reporter, const CancelToken& cancel) {
            {
                const std::lock_guard lock(mutex);
                seen.push_back(s);
            }
            reporter.log(QStringLiteral("🎬 视频处理开始"));
            reporter.status(QStringLiteral("📦 提取帧中..."), 50.0);
            // A box per file would pile up: the list ends with one summary instead.
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                         QStringLiteral("视频处理完成!"));
            const QString name = file_name(s.input_path);
            if (name.startsWith(QStringLiteral("broken")))
                return JobOutcome::failed(QStringLiteral("无法打开视频文件: %1").arg(name));
            if (name.startsWith(QStringLiteral("slow"))) {
                slow_started = true;
                while (!cancel.cancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return JobOutcome::stopped();
            }
            return JobOutcome::done(10);
        };
    }
    QStringList inputs() {
        const std::lock_guard lock(mutex);
        QStringList out;
        for (const auto& s : seen)
            out << file_name(s.input_path);
        return out;
    }
};

class VideoQueueTest : public ::testing::Test {
protected:
    VideoTab& tab() { return *w_.app->video_frame; }
    VideoQueue& queue() { return tab().queue(); }
    QStringList names() {
        QStringList out;
        for (int i = 0; i < queue().size(); ++i)
            out << file_name(queue().row(i).input);
        return out;
    }
    QStringList statuses() {
        QStringList out;
        for (int i = 0; i < queue().size(); ++i)
            out << queue().status_text(i);
        return out;
    }
    // What the list's table shows in a column, row by row.
    QStringList column(int c) {
        QStringList out;
        QAbstractItemModel* model = queue().view()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, c).data().toString();
        return out;
    }
    bool idle_look() {
        return !tab().is_processing() && tab().video_start_button()->isEnabled() &&
               !tab().video_stop_button()->isEnabled();
    }
    QString touch(const QString& name) {
        return testing::write_file(dir_.file(name), "not really a video");
    }
    void TearDown() override {
        tab().stop_all();
        ASSERT_TRUE(wait_until([&] { return !queue().running() || idle_look(); }, 60000));
        tab().workers().cancel_all();
        tab().workers().join_all();
        drain_events();
    }

    ScratchDir dir_;
    ScriptedJob job_;  // outlives the window, whose queue runs it
    Window w_;
};

// Rows come from a pick of several files, a drop of several or of a folder, and one at a time;
// they are removed and moved by the buttons and the keys.
TEST_F(VideoQueueTest, RowsComeFromPicksAndDropsAndAreRemovedAndMoved) {
    const QString a = touch("a.mp4");
    const QString b = touch("b.mkv");
    const QString c = touch("c.avi");
    QDir().mkpath(dir_.file("folder"));
    const QString d = testing::write_file(dir_.file("folder/d.mov"), "x");
    testing::write_file(dir_.file("folder/d_x4.mp4"), "one of our outputs");
    testing::write_file(dir_.file("folder/notes.txt"), "no video");

    // A lone pick is the one-file flow: one row, which a second lone pick replaces.
    w_.dialogs->paths = {a, b};
    tab().browse_video_input();
    tab().browse_video_input();
    EXPECT_EQ(names(), QStringList{"b.mkv"});
    EXPECT_EQ(tab().input_path(), b);

    // Several picked at once join it, in the dialog's order; the one listed already stays once.
    w_.dialogs->path_lists = {{c, a, b}};
    tab().browse_video_input();
    EXPECT_EQ(names(), (QStringList{"b.mkv", "c.avi", "a.mp4"}));
    EXPECT_EQ(column(0), names());
    EXPECT_EQ(column(1), QStringList(3, QStringLiteral("⏳ 等待中")));
    // Each row names the output it will get with the choices as they stand.
    EXPECT_EQ(column(3), (QStringList{"b_x4.mp4", "c_x4.mp4", "a_x4.mp4"}));
    tab().target_rate_row()->option(2)->click();
    EXPECT_EQ(column(3), (QStringList{"b_60fps.mp4", "c_60fps.mp4", "a_60fps.mp4"}));

    // Three files dropped at once join the list too.
    queue().clear();
    ASSERT_TRUE(
        drop_on(&tab(), {QUrl::fromLocalFile(c), QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    EXPECT_EQ(names(), (QStringList{"c.avi", "a.mp4", "b.mkv"}));
    ASSERT_TRUE(queue().move(2, 0));
    EXPECT_EQ(names(), (QStringList{"b.mkv", "c.avi", "a.mp4"}));

    // A folder dropped on the tab: its videos, not its notes nor what we made of them.
    ASSERT_TRUE(drop_on(&tab(), {QUrl::fromLocalFile(dir_.file("folder"))}));
    EXPECT_EQ(names(), (QStringList{"b.mkv", "c.avi", "a.mp4", "d.mov"}));
    EXPECT_EQ(queue().row(3).input, d);
    // With several files the one output path is idle.
    EXPECT_FALSE(tab().output_path_edit()->isEnabled());

    struct Step {
        const char* what;
        int select;
        std::function<void()> act;
        QStringList after;
        int selected_after;
    };
    QTableView* view = queue().view();
    const Step steps[] = {
        {"up button",
         2,
         [&] { queue().up_button()->click(); },
         {"b.mkv", "a.mp4", "c.avi", "d.mov"},
         1},
        {"down button",
         0,
         [&] { queue().down_button()->click(); },
         {"a.mp4", "b.mkv", "c.avi", "d.mov"},
         1},
        {"up at the top does nothing",
         0,
         [&] { queue().up_button()->click(); },
         {"a.mp4", "b.mkv", "c.avi", "d.mov"},
         0},
        {"Ctrl+Down",
         1,
         [&] { QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier); },
         {"a.mp4", "c.avi", "b.mkv", "d.mov"},
         2},
        {"Delete key",
         3,
         [&] { QTest::keyClick(view, Qt::Key_Delete); },
         {"a.mp4", "c.avi", "b.mkv"},
         2},
        {"remove button", 0, [&] { queue().remove_button()->click(); }, {"c.avi", "b.mkv"}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        queue().select_row(s.select);
        s.act();
        EXPECT_EQ(names(), s.after);
        EXPECT_EQ(queue().selected_row(), s.selected_after);
    }
    queue().clear_button()->click();
    EXPECT_EQ(queue().size(), 0);
}

// Three files, the second broken: each runs in its turn with the chosen rate, the broken one
// fails alone, and the end names what became of each. The job's own per-file boxes give way
// to one summary.
TEST_F(VideoQueueTest, AFailureEndsOnlyItsOwnFileAndTheSummaryNamesEach) {
    tab().set_video_job(job_.function());
    const QStringList files{touch("one.mp4"), touch("broken.mp4"), touch("three.mp4")};
    testing::write_file(dir_.file("three_60fps.mp4"), "the user's own file");
    tab().add_video_files(files);
    // The first file's analysis (which finds no video in it) says so before the list starts.
    ASSERT_TRUE(wait_until([&] { return tab().workers().running() == 0; }));
    drain_events();
    tab().target_rate_row()->option(2)->click();  // 60 FPS
    // One question for the list, answered 跳过.
    w_.dialogs->existing_answer = ExistingAnswer::Skip;
    tab().start_video_processing();
    ASSERT_EQ(w_.dialogs->of_kind("existing").size(), 1u);
    EXPECT_TRUE(w_.dialogs->of_kind("existing")[0].message.contains(dir_.file("three_60fps.mp4")));
    w_.dialogs->shown.clear();
    EXPECT_TRUE(tab().is_processing());
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    drain_events();

    // The third's output was there already: it was never given to the job.
    EXPECT_EQ(job_.inputs(), (QStringList{"one.mp4", "broken.mp4"}));
    for (const VideoJobSettings& s : job_.seen) {
        EXPECT_EQ(s.target_fps, 60.0);
        EXPECT_FALSE(s.slow_motion);
        EXPECT_EQ(s.existing_output, Existing::Keep);
        EXPECT_EQ(s.output_path, sibling_path(s.input_path, "_60fps", ".mp4"));
    }
    EXPECT_EQ(statuses().mid(0, 2),
              (QStringList{"✅ 完成", "❌ 失败: 无法打开视频文件: broken.mp4"}));
    EXPECT_TRUE(statuses()[2].startsWith("⏭️ 跳过: ")) << statuses()[2].toStdString();
    EXPECT_TRUE(statuses()[2].contains(dir_.file("three_60fps.mp4")));
    EXPECT_EQ(testing::read_file(dir_.file("three_60fps.mp4")), "the user's own file");

    const QStringList summary = queue().last_summary();
    ASSERT_EQ(summary.size(), 4);
    EXPECT_TRUE(summary[0].startsWith("📊 共 3 个文件: 成功 1, 失败 1, 跳过 1, 停止 0"))
        << summary[0].toStdString();
    EXPECT_TRUE(summary[1].startsWith("✅ one.mp4 → " + dir_.file("one_60fps.mp4")));
    EXPECT_EQ(summary[2], "❌ broken.mp4 失败: 无法打开视频文件: broken.mp4");
    EXPECT_TRUE(summary[3].startsWith("⏭️ three.mp4: "));
    // The log ends with the same lines, and one box says it all.
    const QStringList log = testing::log_lines(tab().task());
    EXPECT_EQ(log.mid(log.size() - 4), summary);
    ASSERT_EQ(w_.dialogs->shown.size(), 1u);
    EXPECT_EQ(w_.dialogs->shown[0].title, QStringLiteral("队列处理结果"));
    EXPECT_EQ(w_.dialogs->shown[0].kind, QStringLiteral("error"));  // not the box of success
    EXPECT_EQ(w_.dialogs->shown[0].message, summary.join('\n'));
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("队列处理完成: 成功 1, 失败 1, 跳过 1"));
    EXPECT_EQ(tab().task().progress_var(), 100.0);

    // What has ended stays as it ended: a second start has nothing left to run.
    tab().start_video_processing();
    EXPECT_EQ(w_.dialogs->of_kind("error").size(), 2u);
    EXPECT_TRUE(idle_look());
}

// A stop during the second file ends it and leaves the third queued; the rows are editable
// again, and the next start runs the second and the third only.
TEST_F(VideoQueueTest, AStopDuringTheSecondLeavesTheThirdQueued) {
    tab().set_video_job(job_.function());
    tab().add_video_files({touch("first.mp4"), touch("slow.mp4"), touch("last.mp4")});
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return job_.slow_started.load(); }));
    ASSERT_TRUE(wait_until([&] { return statuses()[1] == QStringLiteral("▶️ 处理中"); }));
    // Nothing can be added, removed or moved while the list runs.
    queue().select_row(2);
    EXPECT_FALSE(queue().remove_button()->isEnabled());
    EXPECT_EQ(queue().add(QStringList{touch("late.mp4")}), 0);
    // The status says which file of how many; the bar shows the whole list.
    ASSERT_TRUE(wait_until(
        [&] { return tab().task().status_text() == QStringLiteral("[2/3] 📦 提取帧中..."); }));
    EXPECT_DOUBLE_EQ(tab().task().progress_var(), 50.0);

    tab().video_stop_button()->click();
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("⏹️ 正在停止…"));
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    drain_events();
    EXPECT_EQ(statuses(), (QStringList{"✅ 完成", "⏹️ 已停止", "⏳ 等待中"}));
    EXPECT_EQ(column(1), statuses());
    EXPECT_EQ(job_.inputs(), (QStringList{"first.mp4", "slow.mp4"}));
    const QStringList summary = queue().last_summary();
    ASSERT_EQ(summary.size(), 4);
    EXPECT_TRUE(summary[0].startsWith("📊 共 3 个文件: 成功 1, 失败 0, 跳过 0, 停止 1, 未开始 1"))
        << summary[0].toStdString();
    EXPECT_TRUE(summary[2].startsWith("⏹️ slow.mp4: 已停止"));
    EXPECT_EQ(summary[3], "⏹️ last.mp4: 未开始");
    EXPECT_EQ(tab().task().status_text(), QStringLiteral("处理已停止"));
    EXPECT_TRUE(w_.dialogs->shown.empty());  // a stop the user asked for needs no box
    EXPECT_TRUE(queue().up_button()->isEnabled());

    job_.slow_started = false;
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return job_.slow_started.load(); }));
    tab().stop_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    EXPECT_EQ(job_.inputs(), (QStringList{"first.mp4", "slow.mp4", "slow.mp4"}));
}

// The table hears of each change from the jobs' events as they arrive: a file's start and its
// progress redraw its row, with no timer reading the jobs behind it.
TEST_F(VideoQueueTest, TheTableIsToldOfEachChangeByTheJobsEvents) {
    tab().set_video_job(job_.function());
    tab().add_video_files({touch("first.mp4"), touch("slow.mp4")});
    QAbstractItemModel* model = queue().view()->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const auto row_told = [&](int row) {
        for (const QList<QVariant>& args : changed) {
            const auto from = args[0].value<QModelIndex>();
            const auto to = args[1].value<QModelIndex>();
            if (from.row() <= row && row <= to.row() && to.column() >= 2)
                return true;
        }
        return false;
    };
    tab().start_video_processing();
    changed.clear();  // what the start itself redrew; from here on only the events speak
    ASSERT_TRUE(wait_until([&] { return job_.slow_started.load() && row_told(1); }));
    ASSERT_TRUE(wait_until([&] { return column(2).value(1) == QStringLiteral("50%"); }));
    EXPECT_EQ(column(1), (QStringList{"✅ 完成", "▶️ 处理中"}));
    tab().video_stop_button()->click();
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    EXPECT_EQ(column(1), (QStringList{"✅ 完成", "⏹️ 已停止"}));
    EXPECT_EQ(queue().view()->findChildren<QTimer*>().size(), 0);
}

// One file is the one-file flow, exactly: the output path of the tab, its lines and its box;
// the lone row shows how the job went.
TEST_F(VideoQueueTest, OneFileRunsAsItAlwaysDidAndItsRowFollows) {
    tab().set_video_job(job_.function());
    const QString one = touch("one.mp4");
    tab().choose_video_input(one);
    EXPECT_TRUE(tab().output_path_edit()->isEnabled());
    tab().set_output_path(dir_.file("chosen.mp4"));
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle_look(); }));
    drain_events();
    ASSERT_EQ(job_.seen.size(), 1u);
    EXPECT_EQ(job_.seen[0].output_path, dir_.file("chosen.mp4"));
    EXPECT_EQ(job_.seen[0].existing_output, Existing::Replace);
    EXPECT_EQ(statuses(), QStringList{"✅ 完成"});
    // The job's own box, as before, and no summary.
    ASSERT_EQ(w_.dialogs->of_kind("info").size(), 1u);
    EXPECT_EQ(w_.dialogs->of_kind("info")[0].title, QStringLiteral("成功"));
    EXPECT_TRUE(queue().last_summary().isEmpty());
}

// Closing the window while the list runs asks first, as during one job, and the list's work
// is stopped and waited for when the window goes.
TEST_F(VideoQueueTest, ClosingDuringTheListAsksAndStopsIt) {
    tab().set_video_job(job_.function());
    tab().add_video_files({touch("slow.mp4"), touch("after.mp4")});
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return job_.slow_started.load(); }));
    w_.dialogs->answer_ok = false;
    EXPECT_FALSE(w_.app->on_closing());
    EXPECT_EQ(w_.dialogs->of_kind("question").size(), 1u);
    EXPECT_TRUE(queue().running());
    w_.dialogs->answer_ok = true;
    EXPECT_TRUE(w_.app->on_closing());
    ASSERT_TRUE(wait_until([&] { return !queue().running(); }));
    EXPECT_EQ(job_.inputs(), QStringList{"slow.mp4"});
    drain_events();
    EXPECT_TRUE(w_.dialogs->of_kind("info").empty());  // no summary box on the way out
}

// The two choices map onto the engine's settings and the names of what is made, and each
// turns the other off.
TEST_F(VideoQueueTest, TargetRateAndSlowMotionChoices) {
    struct Case {
        const char* what;
        std::function<void()> choose;
        double fps;
        bool slow;
        QString output;
    };
    kit::RadioRow* rate = tab().target_rate_row();
    kit::RadioRow* slow = tab().slow_motion_row();
    const Case cases[] = {
        {"the multiple", [&] { tab().interpolation_row()->option(0)->click(); }, 0.0, false,
         "clip_x2.mp4"},
        {"120 FPS", [&] { rate->option(3)->click(); }, 120.0, false, "clip_120fps.mp4"},
        {"slow motion turns the rate off", [&] { slow->option(1)->click(); }, 0.0, true,
         "clip_slowmo2.mp4"},
        {"a rate turns slow motion off", [&] { rate->option(1)->click(); }, 30.0, false,
         "clip_30fps.mp4"},
        {"FFV1 goes into .mkv", [&] { tab().codec_row()->set_value(QStringLiteral("ffv1")); }, 30.0,
         false, "clip_30fps.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose();
        const VideoJobSettings s = tab().queue_settings(dir_.file("clip.mp4"));
        EXPECT_EQ(s.target_fps, c.fps);
        EXPECT_EQ(s.slow_motion, c.slow);
        EXPECT_EQ(s.output_path, dir_.file(c.output));
        EXPECT_EQ(tab().job_settings().target_fps, c.fps);
    }
    tab().reset_all_video();
    EXPECT_EQ(tab().target_fps(), 0.0);
    EXPECT_FALSE(tab().slow_motion());
}

// The real job on real clips: the outputs have the chosen rate, a broken clip fails alone, and
// a stop during a file leaves neither its output nor a partial file beside it.
TEST_F(VideoQueueTest, RealClipsAtATargetRateAndAStopThatLeavesNothingBehind) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clips";
    const QString a = testing::make_test_clip(dir_, "a.mp4", 96, 64, 25, 12);
    QByteArray noise(20000, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QString broken = testing::write_file(dir_.file("broken.mp4"), noise);
    const QString c = testing::make_test_clip(dir_, "c.mp4", 96, 64, 25, 12);
    tab().add_video_files({a, broken, c});
    tab().target_rate_row()->option(2)->click();  // 60 FPS
    tab().enhancement_row()->option(0)->click();
    tab().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle_look(); }, 300000));
    drain_events();
    EXPECT_EQ(queue().status_text(0), QStringLiteral("✅ 完成"));
    EXPECT_TRUE(queue().status_text(1).startsWith(QStringLiteral("❌ 失败: ")));
    EXPECT_EQ(queue().status_text(2), QStringLiteral("✅ 完成"));
    for (const QString& out : {dir_.file("a_60fps.mp4"), dir_.file("c_60fps.mp4")}) {
        SCOPED_TRACE(out.toStdString());
        EXPECT_EQ(testing::probe_value(out, "v:0", "r_frame_rate").trimmed(), "60/1");
    }
    EXPECT_FALSE(QFile::exists(dir_.file("broken_60fps.mp4")));

    // A clip long enough to be stopped half-way.
    const QString d = testing::make_test_clip(dir_, "d.mp4", 640, 360, 25, 250);
    queue().clear();
    tab().add_video_files({a, d, c});
    // a's and c's outputs are there from the first run: the list leaves them (跳过).
    w_.dialogs->existing_answer = ExistingAnswer::Skip;
    tab().start_video_processing();
    ASSERT_TRUE(wait_until(
        [&] {
            const std::optional<double> p = queue().progress(1);
            return p && *p > 0.0;
        },
        300000));
    tab().stop_video_processing();
    ASSERT_TRUE(wait_until([&] { return idle_look(); }, 120000));
    drain_events();
    EXPECT_EQ(statuses()[1], QStringLiteral("⏹️ 已停止"));
    EXPECT_EQ(statuses()[2], QStringLiteral("⏳ 等待中"));
    const QStringList left = testing::folder_entries(dir_.path());
    for (const QString& name : left) {
        EXPECT_FALSE(name.startsWith(QStringLiteral("d_"))) << name.toStdString();
        EXPECT_FALSE(name.contains(QStringLiteral(".part"))) << name.toStdString();
    }
}

}  // namespace
}  // namespace corvanta
