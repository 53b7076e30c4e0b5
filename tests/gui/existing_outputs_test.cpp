// SPDX-License-Identifier: GPL-3.0-or-later
// One rule for outputs that are already there, through the real tabs: a file there is replaced
// only after the question is answered 替换, never after 跳过 or 取消 (the default), and a list
// asks once for all its files.
#include <atomic>
#include <mutex>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "engine/platform/paths.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

namespace corvanta {
namespace {

using testing::drain_events;
using testing::read_file;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;
using testing::write_file;

// Drives the video, conversion and picture tabs of a real window with scripted dialog answers and
// checks what each answer lets through. A round sets existing_answer, starts the run, waits for
// the tab to finish, drains pending events and then reads the boxes recorded in w_.dialogs. The
// recorded boxes are cleared before each round, so the one-question count covers that round alone.
// The video tests swap in a RecordingJob and judge by the settings it was given, while the other
// two tabs really write and are judged by the bytes on disk. The last test leaves the fake dialogs
// aside and presses keys in a real message box.
struct RecordingJob {
    std::mutex mutex;
    std::vector<VideoJobSettings> seen;
    VideoTab::VideoJobFunction function() {
        // The lambda keeps a pointer to this object, so the recorder must outlive each run that
        // uses it.
        return [this](const VideoJobSettings& s, Reporter&, const CancelToken&) {
            const std::lock_guard lock(mutex);
            seen.push_back(s);
            // Reports success without touching the output, so the old file is still there and the
            // question comes up again for the next answer.
            return JobOutcome::done(1);
        };
    }
    // Returns a copy taken under the lock, so a test can index the result while a worker might
    // still append to the original.
    std::vector<VideoJobSettings> runs() {
        const std::lock_guard lock(mutex);
        return seen;
    }
};

struct AnswerCase {
    ExistingAnswer answer;
    const char* what;
    bool replaced;
};
// Replace comes first, so in the video test the run count goes to 1 and must then stay at 1
// through the other two answers.
const AnswerCase kAnswers[] = {
    {ExistingAnswer::Replace, "替换", true},
    {ExistingAnswer::Skip, "跳过", false},
    {ExistingAnswer::Cancel, "取消", false},
};

// Writes a small noise picture and returns its path; the extension in the name picks the format
// imwrite uses. A failed write is reported with EXPECT because ASSERT cannot be used in a function
// that returns a value.
QString picture(const ScratchDir& dir, const QString& name) {
    cv::Mat m(24, 32, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    const QString path = dir.file(name);
    EXPECT_TRUE(cv::imwrite(path_bytes(path).toStdString(), m));
    return path;
}

class ExistingOutputsTest : public ::testing::Test {
protected:
    VideoTab& video() { return *w_.app->video_frame; }
    bool video_idle() {
        return !video().is_processing() && video().video_start_button()->isEnabled();
    }
    // Workers are stopped and joined while the window and the recorder still exist; draining
    // afterwards delivers what they had queued for the tabs.
    void TearDown() override {
        video().workers().cancel_all();
        video().workers().join_all();
        w_.app->image_frame->workers().join_all();
        w_.app->convert_frame->join_workers();
        drain_events();
    }
    // The question, once, naming the file and no command-line flag.
    void expect_one_question(const QString& path) {
        const auto asked = w_.dialogs->of_kind(QStringLiteral("existing"));
        // Guards the asked[0] below. A failure here leaves only this helper, and the calling test
        // goes on.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("输出文件已存在"));
        EXPECT_TRUE(asked[0].message.contains(path)) << asked[0].message.toStdString();
        EXPECT_FALSE(asked[0].message.contains(QStringLiteral("--")));
    }

    // Members are destroyed in reverse order: the window goes first, then the folder, and the
    // recorder that the video job points to goes last.
    RecordingJob job_;
    ScratchDir dir_;
    Window w_;
};

TEST_F(ExistingOutputsTest, TheVideoTabReplacesOneFileOnlyAfterReplace) {
    video().set_video_job(job_.function());
    const QString input = write_file(dir_.file(QStringLiteral("clip.mp4")), "x");
    const QString output = write_file(dir_.file(QStringLiteral("clip_x2.mp4")), "old");
    video().choose_video_input(input);
    video().set_output_path(output);
    size_t runs = 0;
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.what);
        w_.dialogs->shown.clear();
        w_.dialogs->existing_answer = c.answer;
        video().start_video_processing();
        ASSERT_TRUE(wait_until([&] { return video_idle(); }));
        drain_events();
        expect_one_question(output);
        if (c.replaced) {
            // The size check also keeps back() off an empty list. The macro evaluates ++runs once,
            // so the expected count grows by exactly one.
            ASSERT_EQ(job_.runs().size(), ++runs);
            EXPECT_EQ(job_.runs().back().existing_output, Existing::Replace);
            continue;
        }
        EXPECT_EQ(job_.runs().size(), runs);  // nothing ran
        const QString status = video().task().status_text();
        EXPECT_FALSE(status.contains(QStringLiteral("失败"))) << status.toStdString();
        EXPECT_EQ(status, c.answer == ExistingAnswer::Skip
                              ? QStringLiteral("⏭️ 已跳过，原文件没有改动")
                              : QStringLiteral("已取消，没有处理"));
        EXPECT_TRUE(w_.dialogs->of_kind(QStringLiteral("error")).empty());
    }
    // Nothing there: no question, and the job writes it.
    w_.dialogs->shown.clear();
    video().set_output_path(dir_.file(QStringLiteral("new.mp4")));
    video().start_video_processing();
    ASSERT_TRUE(wait_until([&] { return video_idle(); }));
    EXPECT_TRUE(w_.dialogs->of_kind(QStringLiteral("existing")).empty());
    // One run came from the Replace answer and one from this free path, so the recorder holds 2.
    EXPECT_EQ(job_.runs().size(), runs + 1);
}

TEST_F(ExistingOutputsTest, TheListAsksOnceForAllItsFiles) {
    video().set_video_job(job_.function());
    QStringList inputs;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        inputs << write_file(dir_.file(QString::fromUtf8(name)), "x");
    // The tab itself is asked where each result would go, so the test does not repeat the naming
    // rule. Only a and c get an old file there; b stays free, which gives the 2 of 3 in the
    // question.
    const QString a_out = video().queue_settings(inputs[0]).output_path;
    const QString c_out = video().queue_settings(inputs[2]).output_path;
    write_file(a_out, "old a");
    write_file(c_out, "old c");
    const struct {
        ExistingAnswer answer;
        const char* what;
        QStringList ran;
    } cases[] = {
        {ExistingAnswer::Cancel, "取消", {}},
        {ExistingAnswer::Skip, "跳过", {QStringLiteral("b.mp4")}},
        {ExistingAnswer::Replace,
         "替换",
         {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")}},
    };
    // The recorder keeps the runs of all cases, and this marks where the current one starts.
    // Cancel adds none, so Skip starts at 0 and records b; Replace then starts at 1 and reads
    // entries 1 to 3.
    size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilling the list gives each case fresh entries, so a status left by the previous
        // answer cannot satisfy the checks below.
        video().queue().clear();
        video().add_video_files(inputs);
        ASSERT_TRUE(wait_until([&] { return video().workers().running() == 0; }));
        drain_events();
        w_.dialogs->shown.clear();
        w_.dialogs->existing_answer = c.answer;
        video().start_video_processing();
        ASSERT_TRUE(wait_until([&] { return video_idle() && !video().queue().running(); }));
        drain_events();
        const auto asked = w_.dialogs->of_kind(QStringLiteral("existing"));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].message.startsWith(QStringLiteral("3 个文件中有 2 个的输出已存在")))
            << asked[0].message.toStdString();
        EXPECT_TRUE(asked[0].message.contains(a_out));
        EXPECT_TRUE(asked[0].message.contains(c_out));
        const auto runs = job_.runs();
        QStringList ran;
        for (size_t i = before; i < runs.size(); ++i) {
            ran << file_name(runs[i].input_path);
            // The one answer goes with each run, even that of b.mp4, whose output did not exist
            // when the question was asked.
            EXPECT_EQ(runs[i].existing_output, commit_rule(c.answer));
        }
        before = runs.size();
        // Compares order as well as names: the files must run in the order they were added.
        EXPECT_EQ(ran, c.ran);
        if (c.answer == ExistingAnswer::Skip) {
            EXPECT_TRUE(
                video().queue().status_text(0).startsWith(QStringLiteral("⏭️ 跳过: ")));
            EXPECT_EQ(video().queue().status_text(1), QStringLiteral("✅ 完成"));
        }
        if (c.answer == ExistingAnswer::Cancel) {
            EXPECT_EQ(video().queue().status_text(0), QStringLiteral("⏳ 等待中"));
        }
        EXPECT_FALSE(video().task().log_contents().contains(QStringLiteral("--overwrite")));
    }
    EXPECT_EQ(read_file(a_out), QByteArray("old a"));  // the recording job writes nothing
}

TEST_F(ExistingOutputsTest, TheConversionTabReplacesOnlyAfterReplace) {
    ConvertTab& tab = *w_.app->convert_frame;
    const QString input = picture(dir_, QStringLiteral("in.png"));
    const QString output = dir_.file(QStringLiteral("out.png"));
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.what);
        // Restored in each round, because the Replace round leaves a converted picture here.
        write_file(output, "the user's picture");
        w_.dialogs->shown.clear();
        w_.dialogs->existing_answer = c.answer;
        tab.set_convert_input_path(input);
        tab.set_convert_output_path(output);
        // Remembered before the start so that a declined round can show that no new job took its
        // place.
        const JobPtr last_run = tab.conversion().current();
        tab.start_format_conversion();
        ASSERT_TRUE(wait_until([&] { return tab.running_workers() == 0 && !tab.busy(); }));
        drain_events();
        expect_one_question(output);
        // Checks both directions at once: the bytes must differ after Replace and must be
        // unchanged after the other answers.
        EXPECT_EQ(read_file(output) != QByteArray("the user's picture"), c.replaced);
        if (!c.replaced) {
            // Not started at all, rather than started and then kept off the file.
            EXPECT_EQ(tab.conversion().current(), last_run);
            EXPECT_FALSE(tab.task().status_text().contains(QStringLiteral("失败")));
            EXPECT_TRUE(w_.dialogs->of_kind(QStringLiteral("info")).empty());
        }
    }
}

TEST_F(ExistingOutputsTest, ThePictureTabSavesOverAnotherFileOnlyAfterReplace) {
    ImageTab& tab = *w_.app->image_frame;
    const QString input = picture(dir_, QStringLiteral("photo.png"));
    const QString other = dir_.file(QStringLiteral("other.png"));
    // The picture is previewed and processed once; the same result is then saved in each of the
    // three rounds. Each step waits for the button that the step before it enables.
    tab.set_image_input_path(input);
    tab.image_preview_button()->click();
    ASSERT_TRUE(wait_until([&] { return tab.image_process_button()->isEnabled(); }));
    tab.set_image_enhancement_level(1);
    tab.image_process_button()->click();
    ASSERT_TRUE(wait_until([&] { return tab.image_save_button()->isEnabled(); }));
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.what);
        write_file(other, "another photo");
        w_.dialogs->shown.clear();
        w_.dialogs->existing_answer = c.answer;
        tab.set_image_output_path(other);
        tab.save_processed_image();
        // The save has to finish before the file is read, and draining then brings its message
        // boxes into the record.
        tab.workers().join_all();
        drain_events();
        expect_one_question(other);
        EXPECT_EQ(read_file(other) != QByteArray("another photo"), c.replaced);
        EXPECT_EQ(w_.dialogs->of_kind(QStringLiteral("info")).size(), c.replaced ? 1u : 0u);
    }
}

// The real box: its three buttons, 取消 the default, and both Enter and Escape answer 取消.
TEST_F(ExistingOutputsTest, TheRealQuestionDefaultsToCancel) {
    QtDialogs dialogs(nullptr);
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        QStringList buttons;
        QString default_text;
        // Armed before the question is asked, because that call blocks until the box closes. The
        // timer fires inside the box's own event loop, where the box is the active modal widget.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            // Read before the key is sent, since the key closes the box.
            default_text = box->defaultButton() ? box->defaultButton()->text() : QString();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        });
        EXPECT_EQ(
            dialogs.ask_replace_skip_cancel(QStringLiteral("输出文件已存在"), QStringLiteral("x")),
            ExistingAnswer::Cancel);
        // Both lists are sorted, so the check covers which buttons exist and not how they are
        // arranged.
        buttons.sort();
        QStringList expected{QStringLiteral("替换"), QStringLiteral("跳过"),
                             QStringLiteral("取消")};
        expected.sort();
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(default_text, QStringLiteral("取消"));
    }
}

}  // namespace
}  // namespace corvanta
