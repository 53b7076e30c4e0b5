// SPDX-License-Identifier: GPL-3.0-or-later
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "corvanta_version.h"
#include "gui/app/help_window.h"
#include "gui/ui/gui_reporter.h"
#include "support/fake_dialogs.h"
#include "support/fake_program.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using corvanta::testing::drain_events;
using corvanta::testing::FakeFfmpeg;
using corvanta::testing::FakeProgram;
using corvanta::testing::ScratchDir;
using corvanta::testing::wait_until;
using corvanta::testing::Window;

namespace {

// The stamp is 11 characters wide: a bracket, eight for the time, a bracket and one blank.
// without_stamp() cuts that same width, so the two must change together.
const QRegularExpression kStamped(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));

// Splits a pane's text into its logged lines. Text that ends in a newline leaves an empty last
// piece, as "a\nb\n" splits into "a", "b" and "", and dropping it makes size() the number of
// lines. An empty log splits into one empty piece and so gives an empty list.
QStringList lines_of(const TaskPanel& panel) {
    QStringList lines = panel.log_contents().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Cuts by position without looking for a stamp, so use it just on a line that starts a message. A
// continuation line such as the second half of "x\ny" has no stamp and would lose its own text.
QString without_stamp(const QString& line) {
    return line.mid(11);
}

}  // namespace

TEST(Shell, StartsOnTheVideoTabWithTheTwoStartUpLines) {
    Window w;
    Corvanta& app = *w.app;
    EXPECT_EQ(w.root.windowTitle(), QStringLiteral("🎬 Corvanta"));
    // These are the wanted sizes, not reduced, so the test needs a screen with room for them. On
    // 1366×768 bounded_window_size() would give heights of 720 for both.
    EXPECT_EQ(w.root.size(), QSize(1250, 900));
    EXPECT_EQ(w.root.minimumSize(), QSize(1100, 800));
    EXPECT_EQ(app.current_tab, QStringLiteral("video"));
    // The window is not shown in this test, so isVisible() would be false for all three panels.
    // isHidden() tells which ones were hidden explicitly.
    EXPECT_FALSE(app.video_frame->isHidden());
    EXPECT_TRUE(app.image_frame->isHidden());
    EXPECT_TRUE(app.convert_frame->isHidden());
    EXPECT_EQ(app.tab_buttons[0]->property("background").toString(), QStringLiteral("#4361ee"));
    EXPECT_EQ(app.tab_buttons[1]->property("background").toString(), QStringLiteral("#6c757d"));
    EXPECT_EQ(app.tab_buttons[2]->property("background").toString(), QStringLiteral("#6c757d"));

    const QStringList video = lines_of(app.video_frame->task());
    ASSERT_EQ(video.size(), 2);
    EXPECT_TRUE(kStamped.match(video[0]).hasMatch());
    EXPECT_EQ(without_stamp(video[0]), QStringLiteral("🚀 Corvanta 已启动"));
    EXPECT_EQ(without_stamp(video[1]), QStringLiteral("💡 请选择文件开始处理"));
    EXPECT_TRUE(app.image_frame->task().log_contents().isEmpty());
    EXPECT_TRUE(app.convert_frame->task().log_contents().isEmpty());
    // The start-up lines go to one log, but status and progress must begin the same in all three
    // tabs.
    for (TaskPanel* panel :
         {&app.video_frame->task(), &app.image_frame->task(), &app.convert_frame->task()}) {
        EXPECT_EQ(panel->status_text(), QStringLiteral("就绪"));
        EXPECT_EQ(panel->progress_var(), 0.0);
    }
}

TEST(Shell, SwitchTabShowsOnePanelAndRecoloursTheButtons) {
    struct Case {
        const char* name;
        int shown;        // 0 video, 1 image, 2 convert
        int highlighted;  // -1 none
    };
    // One window runs through the cases in order, so each switch must also undo the one before.
    // The unknown name comes after "video" on purpose of the check: panel 2 appearing then is a
    // real change and not left over from "convert". It shows the convert panel while no button is
    // highlighted.
    const Case cases[] = {{"image", 1, 1}, {"convert", 2, 2}, {"video", 0, 0}, {"other", 2, -1}};
    Window w;
    Corvanta& app = *w.app;
    for (const Case& c : cases) {
        app.switch_tab(QString::fromUtf8(c.name));
        QWidget* panels[] = {app.video_frame, app.image_frame, app.convert_frame};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(!panels[i]->isHidden(), i == c.shown) << c.name << " panel " << i;
            EXPECT_EQ(app.tab_buttons[i]->property("background").toString(),
                      i == c.highlighted ? QStringLiteral("#4361ee") : QStringLiteral("#6c757d"))
                << c.name << " button " << i;
        }
    }
}

// "corvanta FILE…" as a file manager's "Open with" starts it: each file lands in the tab for
// its kind, as if chosen there, and that tab is shown; what is no file of ours is only named.
TEST(Shell, FilesGivenAtStartOpenInTheirTabs) {
    ScratchDir dir;
    // The files all hold the single byte "x", so the tab can be chosen by the name alone. The
    // upper-case suffix must count as a video too.
    const QString video =
        corvanta::testing::write_file(dir.file(QStringLiteral("假期 clip.MP4")), "x");
    const QString picture =
        corvanta::testing::write_file(dir.file(QStringLiteral("照片.jpg")), "x");
    const QString other = corvanta::testing::write_file(dir.file(QStringLiteral("notes.txt")), "x");
    // Not created on disk. The name ends like a video's, so the expected message shows that a
    // missing file is reported as missing and is not taken as an input.
    const QString missing = dir.file(QStringLiteral("gone.mp4"));
    struct Case {
        QStringList files;
        const char* tab;
        QString video_input;
        QString image_input;
        QString logged;
    };
    // With a picture and then a video, both inputs are set and the tab of the last file stays in
    // view. Files that are refused leave the start tab showing, and the warning is the last line
    // of the video tab's log.
    const Case cases[] = {
        {{video}, "video", video, {}, {}},
        {{picture}, "image", {}, picture, {}},
        {{picture, video}, "video", video, picture, {}},
        {{other}, "video", {}, {}, QStringLiteral("⚠️ 无法识别的文件类型: ") + other},
        {{missing}, "video", {}, {}, QStringLiteral("⚠️ 文件不存在: ") + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(u' ').toStdString());
        // A new window for each case, so that inputs, current tab and log carry nothing over from
        // the case before.
        Window w;
        w.app->open_files(c.files);
        drain_events();
        EXPECT_EQ(w.app->current_tab, QString::fromUtf8(c.tab));
        EXPECT_EQ(w.app->video_frame->input_path(), c.video_input);
        EXPECT_EQ(w.app->image_frame->image_input_path(), c.image_input);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(lines_of(w.app->video_frame->task()).last().endsWith(c.logged));
        }
    }
}

// "Open with" on a selection ("%F"): every video is queued in the video tab, each output
// named after its own file and placed beside it; of the pictures only the first can be shown,
// and the picture tab's log names the ones left out.
TEST(Shell, SeveralFilesGivenAtStartAreAllQueued) {
    ScratchDir dir;
    QStringList videos;
    for (const char* name : {"a.mp4", "b.mkv", "c clip.mp4"})
        videos << corvanta::testing::write_file(dir.file(QString::fromUtf8(name)), "x");
    const QString first = corvanta::testing::write_file(dir.file(QStringLiteral("x.png")), "x");
    const QString second = corvanta::testing::write_file(dir.file(QStringLiteral("y.jpg")), "x");
    Window w;
    // Pictures stand between the videos, so the queue must keep the videos' relative order across
    // files that go elsewhere. The last file is a picture, which is why the image tab is the one
    // left showing.
    w.app->open_files({videos[0], videos[1], first, videos[2], second});
    drain_events();
    const VideoQueue& queue = w.app->video_frame->queue();
    // Asserted, because the loop below uses the same index for the queue's rows and for videos.
    ASSERT_EQ(queue.inputs(), videos);
    for (int i = 0; i < queue.size(); ++i) {
        const QString output = w.app->video_frame->queue_settings(videos[i]).output_path;
        EXPECT_EQ(QFileInfo(output).absolutePath(), QFileInfo(videos[i]).absolutePath());
        // Compares just the start of the name, as the output may add to it. For "c clip.mp4" the
        // base is "c clip".
        EXPECT_TRUE(QFileInfo(output).fileName().startsWith(QFileInfo(videos[i]).completeBaseName()))
            << output.toStdString();
        // Column 3 of the queue's table shows the output's file name without its folder.
        EXPECT_EQ(queue.view()->model()->index(i, 3).data().toString(), QFileInfo(output).fileName());
    }
    // Queuing more videos must not move the selection: the first one stays the tab's input.
    EXPECT_EQ(w.app->video_frame->input_path(), videos[0]);
    EXPECT_EQ(w.app->image_frame->image_input_path(), first);
    EXPECT_TRUE(lines_of(w.app->image_frame->task()).last().endsWith(
        QStringLiteral("⚠️ 一次只能打开一张图片，未打开: y.jpg")));
    EXPECT_EQ(w.app->current_tab, QStringLiteral("image"));
}

// Direction -1 is towards the top of the page and 1 towards the bottom. Buttons 4 and 5 decide by
// themselves; otherwise the sign of the delta does, whatever its size.
TEST(Shell, WheelDecodingTable) {
    struct Case {
        int button;
        int delta;
        int direction;
    };
    // The last case sets the two against each other: a delta of -120 alone gives 1, but button 4
    // makes it -1. Button 0 with delta 0 and button 1 with delta 0 give 0, no movement.
    const Case cases[] = {{0, 120, -1}, {0, -120, 1}, {0, 1, -1}, {0, 360, -1}, {4, 0, -1},
                          {5, 0, 1},    {0, 0, 0},    {1, 0, 0},  {4, -120, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(wheel_direction(c.button, c.delta), c.direction)
            << "button " << c.button << " delta " << c.delta;
    }
}

TEST(Shell, WheelOverThePageScrollsTwoUnitsButNotOverALogPane) {
    Window w;
    Corvanta& app = *w.app;
    app.video_frame->setMinimumHeight(3000);  // a page taller than the window, whatever it holds
    w.root.show();
    drain_events();
    QScrollBar* bar = app.canvas->verticalScrollBar();
    // Without room to scroll the bar would stay at 0 whatever the wheel did. At 3000 px of page in
    // a 900 px window there are at least 2100 px to go, well past the four units used below, so
    // the bar's end cannot cut a step short.
    ASSERT_GT(bar->maximum(), 0);
    // A unit is a tenth of the visible height, rounded down: for a viewport 845 px high it is 84,
    // and one wheel event moves the page by 168.
    const int unit = app.canvas->viewport()->height() / 10;

    // Over a section caption: the event travels up to the page.
    auto send_wheel = [](QWidget* target, int delta) {
        const QPointF pos(5, 5);
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the window system: only such events travel up to the parents.
        // (sendEvent would clear that mark; notify is what the event loop calls).
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(target, &event);
    };
    QWidget* section = app.video_frame->findChild<QGroupBox*>();
    // The deltas -120, -1 and 360 differ in size but must each move two units, taking the bar to
    // 2, 4 and back to 2 units.
    send_wheel(section, -120);
    EXPECT_EQ(bar->value(), 2 * unit);
    send_wheel(section, -1);
    EXPECT_EQ(bar->value(), 4 * unit);
    send_wheel(section, 360);
    EXPECT_EQ(bar->value(), 2 * unit);

    // Sent to the viewport because that is the child of a scroll area which receives the wheel.
    // The delta would take the page to four units if the event got through.
    send_wheel(app.video_frame->task().log_text()->viewport(), -120);
    EXPECT_EQ(bar->value(), 2 * unit) << "a log pane keeps the wheel to itself";
}

TEST(TaskPanelLog, LineFormatAndWhereTheLineGoes) {
    Window w;
    TaskPanel& panel = w.app->image_frame->task();
    // Two messages make three lines, since the first holds a newline of its own.
    panel.log(QStringLiteral("第一行\n第二行"));
    panel.log(QString());
    QStringList lines = lines_of(panel);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(without_stamp(lines[0]), QStringLiteral("第一行"));
    EXPECT_EQ(lines[1], QStringLiteral("第二行")) << "only the first line carries the stamp";
    EXPECT_TRUE(kStamped.match(lines[2]).hasMatch());
    EXPECT_EQ(lines[2].size(), 11) << "an empty message leaves the stamp and its blank";

    // Text the user typed at the end, and a cursor left elsewhere, do not move the next line.
    QPlainTextEdit* pane = panel.log_text();
    // This cursor edits the document without moving the pane's own cursor, which setTextCursor()
    // then puts at the start. The log ends in a newline, so "typed" lands on a fresh last line and
    // the next message must follow it there, as "typed[hh:mm:ss] next".
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("typed"));
    cursor.movePosition(QTextCursor::Start);
    pane->setTextCursor(cursor);
    panel.log(QStringLiteral("next"));
    lines = lines_of(panel);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("typed[")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("] next")));
}

TEST(TaskPanelStatus, ProgressIsOptionalAndZeroEmptiesTheBar) {
    Window w;
    TaskPanel& panel = w.app->video_frame->task();
    // The bar counts in tenths of a percent, so 40.0 becomes 400.
    panel.update_status(QStringLiteral("处理中"), 40.0);
    EXPECT_EQ(panel.status_text(), QStringLiteral("处理中"));
    EXPECT_EQ(panel.progress_var(), 40.0);
    EXPECT_EQ(panel.progress_bar()->value(), 400);
    panel.update_status(QStringLiteral("只改文字"));
    EXPECT_EQ(panel.status_text(), QStringLiteral("只改文字"));
    EXPECT_EQ(panel.progress_var(), 40.0);
    // An explicit 0.0 is a value like any other and must not be read as "no progress given", which
    // is the case just above.
    panel.update_status(QStringLiteral("归零"), 0.0);
    EXPECT_EQ(panel.progress_bar()->value(), 0);
    // The stored figure keeps what it was given, while the bar must be held to its maximum.
    // QProgressBar ignores a value outside its range, so passing it on unbounded would leave the
    // bar at the 0 set just before.
    panel.update_status(QStringLiteral("超过"), 101.67);
    EXPECT_DOUBLE_EQ(panel.progress_var(), 101.67);
    EXPECT_EQ(panel.progress_bar()->value(), panel.progress_bar()->maximum());
}

TEST(TaskPanelLog, ClearTouchesOnlyItsOwnPane) {
    Window w;
    Corvanta& app = *w.app;
    // Both tabs get something to lose first, so that clearing too much would show.
    app.log_image(QStringLiteral("image line"));
    app.update_video_status(QStringLiteral("进行中"), 55.0);
    Corvanta::clear_log(app.video_frame->task().log_text());
    EXPECT_TRUE(app.video_frame->task().log_contents().isEmpty());
    EXPECT_EQ(app.video_frame->task().status_text(), QStringLiteral("进行中"));
    EXPECT_EQ(app.video_frame->task().progress_var(), 55.0);
    EXPECT_FALSE(app.image_frame->task().log_contents().isEmpty());
    app.log_video(QStringLiteral("after"));
    // One line and not three: the two start-up lines went with the clearing.
    EXPECT_EQ(lines_of(app.video_frame->task()).size(), 1);
}

// Order is promised within one posting thread; how the threads' actions mix is left open and is
// not checked.
TEST(PostToUi, KeepsEachThreadsOrderAndRunsOnTheUiThread) {
    Window w;
    UiQueuePtr queue = w.app->ui_queue();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Needs no lock, nor does the flag below: the posted actions run on the UI thread, which is
    // also the thread that reads the results.
    std::vector<std::vector<int>> seen(kThreads);
    bool all_on_ui_thread = true;
    const QThread* ui_thread = QThread::currentThread();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The thread and loop numbers are captured by value because the action runs later,
                // when the loop has moved on. What is captured by reference has to live until the
                // actions have run.
                queue->post_to_ui([&, t, i] {
                    all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == ui_thread;
                    seen[static_cast<size_t>(t)].push_back(i);
                });
            }
        });
    }
    // The UI thread handles no events while it joins, so post_to_ui() must return without waiting
    // for its action, or this would deadlock.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(wait_until([&] {
        size_t total = 0;
        for (const auto& s : seen)
            total += s.size();
        // 4 threads × 200 actions, so a lost action makes the wait fail.
        return total == kThreads * kPerThread;
    }));
    EXPECT_TRUE(all_on_ui_thread);
    for (const auto& s : seen) {
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}

TEST(PostToUi, ReporterLinesAndStatusArriveInPostingOrder) {
    Window w;
    GuiReporter reporter(w.app->ui_queue(), &w.app->convert_frame->task(), w.dialogs);
    std::thread worker([&] {
        reporter.log(QStringLiteral("一"));
        reporter.log(QStringLiteral("二"));
        reporter.log(QStringLiteral("三"));
        reporter.status(QStringLiteral("完成"), 100.0);
        reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"), QStringLiteral("好!"));
    });
    // As above, the join blocks the UI thread, so even box() has to return before its message is
    // shown.
    worker.join();
    TaskPanel& panel = w.app->convert_frame->task();
    // The box was posted last. Once it has been shown, the lines and the status posted before it
    // must already be in place.
    ASSERT_TRUE(wait_until([&] { return !w.dialogs->shown.empty(); }));
    const QStringList lines = lines_of(panel);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(without_stamp(lines[0]), QStringLiteral("一"));
    EXPECT_EQ(without_stamp(lines[2]), QStringLiteral("三"));
    EXPECT_EQ(panel.status_text(), QStringLiteral("完成"));
    EXPECT_EQ(w.dialogs->shown[0].title, QStringLiteral("成功"));
}

TEST(PostToUi, ActionsPostedAfterTheWindowIsGoneNeverRun) {
    bool ran = false;
    // Declared outside the block so that the queue object outlives the window and can still be
    // posted to.
    UiQueuePtr queue;
    {
        Window w;
        queue = w.app->ui_queue();
        // No events are handled between this post and the end of the block, so the action is still
        // waiting when the window is destroyed.
        queue->post_to_ui([&] { ran = true; });  // queued, then the window goes
    }
    queue->post_to_ui([&] { ran = true; });
    drain_events();
    EXPECT_FALSE(ran);
}

// A video job that runs until it is stopped: the tab is busy as the driver says, for real.
void start_held_video_job(Window& w) {
    VideoTab& tab = *w.app->video_frame;
    // The loop has no way out but cancellation, so joining the workers without stopping the job
    // first would hang. The job ignores its settings, so the input need not exist.
    tab.set_video_job([](const VideoJobSettings&, Reporter&, const CancelToken& cancel) {
        while (!cancel.cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return JobOutcome::stopped();
    });
    tab.set_input_path(QStringLiteral("/nonexistent/held.mp4"));
    tab.start_video_processing();
}

// An idle window closes without a question. With a job running the answer decides: agreeing closes
// the window and stops the job, refusing leaves both as they were.
TEST(Closing, AsksOnlyWhileAVideoJobRuns) {
    struct Case {
        bool processing;
        bool answer_ok;
        bool closes;
        bool asked;
    };
    const Case cases[] = {
        {false, true, true, false}, {true, true, true, true}, {true, false, false, true}};
    for (const Case& c : cases) {
        Window w;
        if (c.processing)
            start_held_video_job(w);
        w.dialogs->answer_ok = c.answer_ok;
        EXPECT_EQ(w.app->on_closing(), c.closes);
        // Closing stopped the job; it is no longer processing once it has ended.
        if (c.answer_ok)
            w.app->video_frame->workers().join_all();
        const auto questions = w.dialogs->of_kind(QStringLiteral("question"));
        // Asserted, because the checks below read the first question.
        ASSERT_EQ(questions.size(), c.asked ? 1U : 0U);
        if (c.asked) {
            EXPECT_EQ(questions[0].title, QStringLiteral("确认"));
            EXPECT_EQ(questions[0].message, QStringLiteral("正在处理中，确定要退出吗？"));
            EXPECT_EQ(w.app->is_processing(), !c.answer_ok);
        }
    }
}

// A long enhancement or conversion is a job like the video job: closing asks first, and once
// the user agrees, the job is stopped in the middle rather than run to its end.
TEST(Closing, AsksWhileAnEnhancementOrAConversionRunsAndStopsIt) {
    ScratchDir dir;
    // Six million pixels at the strongest level keep the enhancement busy long enough to be asked
    // about twice. A job that ended early would fail the busy() checks.
    cv::Mat noise(2000, 3000, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    const QString picture = dir.file(QStringLiteral("big.png"));
    save_picture({noise, ColorMode::RGB}, picture);
    // A real clip, made before the endless ffmpeg takes the real one's place: the conversion
    // looks at its input with ffprobe first and refuses an empty or broken file at once.
    corvanta::testing::make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 5);
    // Reports progress every 0.05 s without end, so the conversion can end only by being stopped.
    FakeFfmpeg endless(dir, "while true; do echo progress=continue; /usr/bin/sleep 0.05; done",
                       true, FakeProgram::SearchPath::FakesFirst);

    struct Case {
        const char* what;
        // Gives back a reference to a slot inside the window's tab, so the window must outlive it.
        // The lambdas spell out their return type because a deduced one would drop the reference.
        std::function<const JobSlot&(Window&)> start;
    };
    const Case cases[] = {
        {"enhancement",
         [&](Window& w) -> const JobSlot& {
             ImageTab& tab = *w.app->image_frame;
             tab.set_image_input_path(picture);
             tab.generate_ai_preview();
             // The picture is loaded in the background, and the process button is enabled once
             // there is something to enhance. EXPECT is used because the ASSERT macros need a
             // function that returns void.
             EXPECT_TRUE(wait_until([&] { return tab.image_process_button()->isEnabled(); }));
             tab.set_image_enhancement_level(4);
             tab.process_ai_image();
             return tab.enhancement();
         }},
        {"conversion",
         [&](Window& w) -> const JobSlot& {
             ConvertTab& tab = *w.app->convert_frame;
             tab.set_convert_input_path(dir.file(QStringLiteral("in.mp4")));
             tab.set_convert_output_path(dir.file(QStringLiteral("out.mp4")));
             tab.start_format_conversion();
             return tab.conversion();
         }},
    };
    for (const Case& c : cases) {
        Window w;
        const JobSlot& slot = c.start(w);
        ASSERT_TRUE(slot.busy()) << c.what;
        // Refuse first, then agree, on the same running job: the refusal must leave it busy, and
        // the second attempt must ask again, which makes two questions in all.
        w.dialogs->answer_ok = false;
        EXPECT_FALSE(w.app->on_closing()) << c.what;
        EXPECT_TRUE(slot.busy()) << c.what;
        w.dialogs->answer_ok = true;
        EXPECT_TRUE(w.app->on_closing()) << c.what;
        EXPECT_EQ(w.dialogs->of_kind(QStringLiteral("question")).size(), 2U) << c.what;
        // Agreeing only requests the stop; the job ends on its own thread. Its state is final once
        // the workers are joined, and Stopped rather than Done shows that it was cut short.
        w.app->image_frame->workers().join_all();
        w.app->convert_frame->join_workers();
        EXPECT_EQ(slot.current()->state(), JobState::Stopped) << c.what;
    }
}

// QWidget::close() returns false when the close event is refused, so this checks that the window's
// own close request leads to the same question as on_closing().
TEST(Closing, TheWindowsCloseRequestGoesThroughTheHandler) {
    Window w;
    w.root.show();
    start_held_video_job(w);
    w.dialogs->answer_ok = false;
    EXPECT_FALSE(w.root.close());
    EXPECT_TRUE(w.root.isVisible());
    w.dialogs->answer_ok = true;
    EXPECT_TRUE(w.root.close());
}

TEST(Help, TheTextLineByLine) {
    const QStringList lines = help_text().split(u'\n');
    ASSERT_EQ(lines.size(), 31);
    EXPECT_TRUE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("🎬 Corvanta"));
    EXPECT_EQ(lines[2], QStringLiteral("【主要功能】"));
    EXPECT_EQ(lines[4], QStringLiteral("✅ AI画质增强（避免过亮）"));
    EXPECT_EQ(lines[9], QStringLiteral("✅ 5级AI增强算法 (提升分辨率和细节)"));
    EXPECT_EQ(lines[14], QStringLiteral("• 插帧倍数: 2/4/8/14倍"));
    EXPECT_EQ(lines[16], QStringLiteral("• 算法选择: 线性法/光流法 (超级算法已移除)"));
    EXPECT_EQ(lines[21], QStringLiteral("• 预览→增强→保存流程"));
    EXPECT_EQ(lines[27], QStringLiteral("⚠️ 需要FFmpeg支持完整功能"));
    EXPECT_EQ(lines[29], QStringLiteral("🌐 自动安装或手动配置均可"));
    EXPECT_EQ(lines[30], QString(8, u' '));
    EXPECT_FALSE(help_text().endsWith(u'\n'));
}

TEST(Help, IsAModalReadOnlyWindowThatClosesCleanly) {
    Window w;
    w.root.show();
    // The QPointer turns null when the window is destroyed, which the end of the test waits for; a
    // plain pointer would dangle there. show_help() returns while the window is open, although it
    // is modal.
    QPointer<HelpWindow> help = w.app->show_help();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->windowTitle(), QStringLiteral("帮助"));
    EXPECT_EQ(help->size(), QSize(700, 600));
    EXPECT_EQ(help->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(help->parentWidget(), &w.root);
    EXPECT_TRUE(help->text_area()->isReadOnly());
    EXPECT_EQ(help->text_area()->toPlainText(), help_text());
    auto* version = help->findChild<QLabel*>(QStringLiteral("help_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Corvanta ") + QLatin1String(kVersion));

    help->text_area()->setFocus();
    // The keys are sent straight to the text area, so it is the read-only state that has to keep
    // the text unchanged.
    QTest::keyClicks(help->text_area(), QStringLiteral("xyz"));
    EXPECT_EQ(help->text_area()->toPlainText(), help_text());

    QPushButton* close = nullptr;
    // The button is found by its label, so a change of that text has to be made here too.
    for (auto* b : help->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("关闭"))
            close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    // Closing must also delete the window, and that may happen in a later pass of the event loop,
    // hence the wait.
    ASSERT_TRUE(wait_until([&] { return help.isNull(); }, 5000));
}
