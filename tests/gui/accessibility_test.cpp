// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader and a keyboard user meet it: through Qt's accessibility
// interfaces (the ones AT-SPI exposes) and through real key presses, offscreen.
#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "gui/image/comparison_canvas.h"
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

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr);
    return iface;
}

// Chooses a radio option the way a screen reader does: through its accessible action.
void choose_accessibly(QAbstractButton* option) {
    QAccessibleInterface* iface = accessible(option);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QStringList names = actions->actionNames();
    const QString action = names.contains(QAccessibleActionInterface::toggleAction())
                               ? QAccessibleActionInterface::toggleAction()
                               : QAccessibleActionInterface::pressAction();
    ASSERT_TRUE(names.contains(action)) << names.join(u',').toStdString();
    actions->doAction(action);
    drain_events();
    ASSERT_TRUE(option->isChecked());
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        w_.root.resize(1250, 900);
        w_.root.show();
        w_.root.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w_.root));
    }
    Corvanta& app() { return *w_.app; }
    Window w_;
};

// Every radio row of every tab, every option chosen through the accessibility action: the
// value the job would start with follows, not only the dot on screen.
TEST_F(AccessibilityTest, RadioActionsReachTheJobsSettings) {
    VideoTab& video = *app().video_frame;
    ImageTab& image = *app().image_frame;
    ConvertTab& convert = *app().convert_frame;
    struct Row {
        const char* name;
        kit::RadioRow* row;
        std::function<QVariant()> job_value;
    };
    const Row rows[] = {
        {"插帧倍数", video.interpolation_row(),
         [&] { return video.job_settings().interpolation_factor; }},
        {"画质增强", video.enhancement_row(),
         [&] { return video.job_settings().enhancement_level; }},
        {"插帧算法", video.method_row(), [&] { return video.job_settings().method; }},
        {"AI增强等级", image.image_level_row(), [&] { return image.image_enhancement_level(); }},
        {"视频格式", convert.convert_output_format_row(),
         [&] { return convert.convert_output_format(); }},
        {"图片格式", convert.convert_image_format_row(),
         [&] { return convert.convert_image_format(); }},
        {"质量等级", convert.convert_quality_row(), [&] { return convert.convert_quality(); }},
    };
    convert.set_convert_output_path(QStringLiteral("/videos/clip_converted.mp4"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Last option first, so every option is a change from the one before.
        for (int i = r.row->option_count() - 1; i >= 0; --i) {
            QAbstractButton* option = r.row->option(i);
            SCOPED_TRACE(option->text().toStdString());
            choose_accessibly(option);
            EXPECT_EQ(r.row->value(), r.job_value());
            EXPECT_EQ(r.job_value().toString(), QVariant(r.row->value()).toString());
        }
    }
    // The issue's own examples, checked against the values by name.
    choose_accessibly(video.interpolation_row()->option(0));
    choose_accessibly(video.enhancement_row()->option(1));
    EXPECT_EQ(video.job_settings().interpolation_factor, 2);
    EXPECT_EQ(video.job_settings().enhancement_level, 1);
    choose_accessibly(image.image_level_row()->option(0));
    EXPECT_EQ(image.image_enhancement_level(), 0);
    choose_accessibly(convert.convert_quality_row()->option(0));
    EXPECT_EQ(convert.convert_quality(), QStringLiteral("low"));
    // A format chosen that way renames the output as a click does.
    choose_accessibly(convert.convert_output_format_row()->option(1));
    EXPECT_EQ(convert.convert_output_path(), QStringLiteral("/videos/clip_converted.avi"));
    // Reset puts the defaults back without renaming anything.
    convert.reset_all_convert();
    EXPECT_EQ(convert.convert_output_format(), QStringLiteral("mp4"));
    EXPECT_TRUE(convert.convert_output_path().isEmpty());
}

// The value follows the checked state whichever way it changes, including from code and
// from the arrow keys.
TEST_F(AccessibilityTest, RadioValueFollowsTheCheckedStateHoweverItChanges) {
    kit::RadioRow* row = app().video_frame->interpolation_row();
    row->option(2)->setChecked(true);
    EXPECT_EQ(row->value().toInt(), 8);
    row->option(0)->toggle();
    EXPECT_EQ(row->value().toInt(), 2);
    row->option(0)->setFocus();
    QTest::keyClick(row->option(0), Qt::Key_Right);
    EXPECT_TRUE(row->option(1)->isChecked());
    EXPECT_EQ(row->value().toInt(), 4);
    EXPECT_EQ(app().video_frame->job_settings().interpolation_factor, 4);
    row->set_value(14);
    EXPECT_TRUE(row->option(3)->isChecked());
    EXPECT_EQ(row->value().toInt(), 14);
}

// Tab walks each tab's controls in reading order (top to bottom, left to right), reaches every
// control a user works, never gets caught in the log pane, and comes round again.
TEST_F(AccessibilityTest, TabWalksEachTabInReadingOrder) {
    struct Case {
        const char* tab;
        QWidget* panel;
    };
    const Case cases[] = {{"video", app().video_frame},
                          {"image", app().image_frame},
                          {"convert", app().convert_frame}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        app().switch_tab(QString::fromUtf8(c.tab));
        drain_events();
        // Everything on the panel a keyboard user must be able to reach.
        QList<QWidget*> wanted;
        for (QWidget* w : c.panel->findChildren<QWidget*>()) {
            const bool control = (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
            const auto* radio = qobject_cast<QRadioButton*>(w);
            // Of a radio row, Tab enters at the chosen option; the arrows do the rest.
            if (control && w->isEnabled() && w->isVisibleTo(&w_.root) &&
                (radio == nullptr || radio->isChecked()))
                wanted << w;
        }
        ASSERT_FALSE(wanted.isEmpty());
        wanted.front()->setFocus(Qt::TabFocusReason);
        drain_events();
        ASSERT_EQ(QApplication::focusWidget(), wanted.front());

        QList<QWidget*> visited{wanted.front()};
        // Positions on the panel, which do not move as the page scrolls to the focus.
        QPoint previous = wanted.front()->mapTo(c.panel, QPoint(0, 0));
        for (int step = 0; step < 200; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            if (!c.panel->isAncestorOf(now))
                break;  // on to the header's tab buttons: the panel is done
            ASSERT_FALSE(visited.contains(now)) << "caught at " << now->metaObject()->className();
            const QPoint here = now->mapTo(c.panel, QPoint(0, 0));
            const bool same_line = std::abs(here.y() - previous.y()) < 12;
            EXPECT_TRUE(same_line ? here.x() > previous.x() : here.y() > previous.y())
                << now->metaObject()->className() << " "
                << accessible(now)->text(QAccessible::Name).toStdString();
            visited << now;
            previous = here;
        }
        for (QWidget* w : wanted)
            EXPECT_TRUE(visited.contains(w))
                << "not reached: " << accessible(w)->text(QAccessible::Name).toStdString();
    }
}

// Space and Enter press the focused button; the focused preview zooms with + and − and moves
// with the arrows, as the wheel and a drag do.
TEST_F(AccessibilityTest, KeysWorkTheFocusedControl) {
    PreviewPlayer* player = app().video_frame->player();
    PreviewCanvas* canvas = player->preview_canvas();
    canvas->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(canvas->hasFocus());
    QTest::keyClick(canvas, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(player->zoom_factor(), 1.2);
    QTest::keyClick(canvas, Qt::Key_Minus);
    QTest::keyClick(canvas, Qt::Key_Minus);
    EXPECT_NEAR(player->zoom_factor(), 1.0 / 1.2, 1e-9);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(player->pan_x(), 20);
    EXPECT_EQ(player->pan_y(), -20);
    EXPECT_FALSE(player->is_dragging());

    QPushButton* reset_view = nullptr;
    for (QPushButton* b : app().video_frame->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("↺ 重置视图"))
            reset_view = b;
    ASSERT_NE(reset_view, nullptr);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        player->zoom_in();
        reset_view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reset_view, key);
        drain_events();
        EXPECT_DOUBLE_EQ(player->zoom_factor(), 1.0);
    }
}

// Everything a screen reader meets says what it is.
TEST_F(AccessibilityTest, EveryControlHasAMeaningfulName) {
    for (QAbstractButton* button : w_.root.findChildren<QAbstractButton*>()) {
        const QString name = accessible(button)->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << button->metaObject()->className();
    }
    // No two controls of one tab share a name, so the two "浏览" buttons say which file.
    for (QWidget* panel :
         {static_cast<QWidget*>(app().video_frame), static_cast<QWidget*>(app().image_frame),
          static_cast<QWidget*>(app().convert_frame)}) {
        QStringList names;
        for (QAbstractButton* button : panel->findChildren<QAbstractButton*>())
            names << accessible(button)->text(QAccessible::Name);
        for (QLineEdit* entry : panel->findChildren<QLineEdit*>())
            names << accessible(entry)->text(QAccessible::Name);
        names.removeDuplicates();
        EXPECT_EQ(names.size(), panel->findChildren<QAbstractButton*>().size() +
                                    panel->findChildren<QLineEdit*>().size());
        EXPECT_FALSE(names.contains(QString()));
    }
    for (QRadioButton* radio : w_.root.findChildren<QRadioButton*>())
        EXPECT_FALSE(accessible(radio)->text(QAccessible::Description).isEmpty());

    // The progress bars and the logs name their tab; the logs read out as text.
    const struct {
        TaskPanel* task;
        const char* progress;
        const char* log;
    } panels[] = {{&app().video_frame->task(), "视频处理进度", "视频处理日志"},
                  {&app().image_frame->task(), "图片处理进度", "图片处理日志"},
                  {&app().convert_frame->task(), "转换进度", "转换日志"}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.progress);
        EXPECT_EQ(accessible(p.task->progress_bar())->text(QAccessible::Name),
                  QString::fromUtf8(p.progress));
        QAccessibleInterface* log = accessible(p.task->log_text());
        EXPECT_EQ(log->text(QAccessible::Name), QString::fromUtf8(p.log));
        p.task->log(QStringLiteral("🚀 一行日志"));
        ASSERT_NE(log->textInterface(), nullptr);
        const QAccessibleTextInterface* text = log->textInterface();
        EXPECT_TRUE(text->text(0, text->characterCount()).contains(QStringLiteral("🚀 一行日志")));
    }

    // The canvases describe what they show.
    PreviewCanvas* preview = app().video_frame->player()->preview_canvas();
    EXPECT_EQ(accessible(preview)->text(QAccessible::Name), QStringLiteral("视频预览"));
    EXPECT_EQ(accessible(preview)->text(QAccessible::Description), QStringLiteral("没有视频"));
    PreviewFrames samples;
    for (int i = 0; i < 3; ++i) {
        QImage frame(320, 240, QImage::Format_RGB32);
        frame.fill(QColor(40 * i, 80, 120));
        samples.push_back(frame);
    }
    app().video_frame->_update_video_info_ui({25.0, 3, 0.12, samples});
    app().video_frame->player()->zoom_in();
    EXPECT_EQ(accessible(preview)->text(QAccessible::Description),
              QStringLiteral("320×240 视频的 3 帧样本，循环播放中，缩放 120%"));
    app().video_frame->player()->stop_preview();
    EXPECT_TRUE(
        accessible(preview)->text(QAccessible::Description).contains(QStringLiteral("已暂停")));

    ComparisonCanvas* comparison = app().image_frame->findChild<ComparisonCanvas*>();
    ASSERT_NE(comparison, nullptr);
    EXPECT_FALSE(accessible(comparison)->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(accessible(comparison)->text(QAccessible::Description),
              QStringLiteral("空白，请先生成预览"));
}

// What a screen reader is told the window's parts are: a window, a list of page tabs of which
// exactly the shown one is selected, an animation and a picture; and every stop Tab makes has
// a name (the page itself is none).
TEST_F(AccessibilityTest, TheWindowsPartsSayWhatTheyAre) {
    QAccessibleInterface* window = accessible(&w_.root);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_TRUE(window->text(QAccessible::Name).contains(QStringLiteral("Corvanta")));

    const QString tabs[] = {QStringLiteral("video"), QStringLiteral("image"),
                            QStringLiteral("convert")};
    const char* names[] = {"视频处理", "图片处理", "格式转换"};
    EXPECT_EQ(accessible(app().tab_buttons[0]->parentWidget())->role(), QAccessible::PageTabList);
    for (int shown = 0; shown < 3; ++shown) {
        SCOPED_TRACE(tabs[shown].toStdString());
        // Through the tab's own accessible press, as a screen reader switches pages.
        QAccessibleInterface* pressed = accessible(app().tab_buttons[shown]);
        ASSERT_NE(pressed->actionInterface(), nullptr);
        pressed->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        drain_events();
        EXPECT_EQ(app().current_tab, tabs[shown]);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* tab = accessible(app().tab_buttons[i]);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_EQ(tab->text(QAccessible::Name), QString::fromUtf8(names[i]));
            EXPECT_EQ(tab->state().selected, i == shown) << i;
            EXPECT_EQ(tab->state().checked, i == shown) << i;
        }
    }

    EXPECT_EQ(accessible(app().video_frame->player()->preview_canvas())->role(),
              QAccessible::Animation);
    EXPECT_EQ(accessible(app().image_frame->image_preview_canvas())->role(), QAccessible::Graphic);
    QAccessibleInterface* page = accessible(app().canvas);
    EXPECT_EQ(page->role(), QAccessible::Pane);
    EXPECT_FALSE(page->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(app().canvas->focusPolicy() & Qt::TabFocus);

    for (const QString& tab : tabs) {
        app().switch_tab(tab);
        drain_events();
        for (QWidget* w : w_.root.findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isVisibleTo(&w_.root))
                continue;
            QAccessibleInterface* iface = accessible(w);
            EXPECT_NE(iface->role(), QAccessible::Client) << w->metaObject()->className();
            EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty())
                << "an unnamed stop: " << w->metaObject()->className();
        }
    }
}

// Enter on a start, and Enter again at once, as a keyboard user who pressed twice: the first
// starts, the focus goes to the stop that has just become useful, and the second stops the
// work, never a reset that would wipe the tab. When the work ends by itself the focus goes back
// to the start. A stopped picture enhancement says "已停止" and keeps everything the user set.
TEST_F(AccessibilityTest, ASecondEnterAfterAStartStopsAndNeverResets) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    ScratchDir dir;
    using testing::write_file;
    // A real video, made before the fake takes ffmpeg's place: the conversion's look at its
    // header passes at once, and the endless ffmpeg is what keeps the job running.
    const QString clip =
        testing::make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 5, QString());
    testing::FakeFfmpeg endless(
        dir,
        "out=''; for a in \"$@\"; do case \"$a\" in file:*) out=\"${a#file:}\";; esac; done\n"
        "echo partial > \"$out\"\n"
        "while true; do echo out_time_us=1000; echo progress=continue; /usr/bin/sleep 0.05; done",
        true, testing::FakeProgram::SearchPath::FakesFirst);
    ConvertTab& convert = *app().convert_frame;
    ImageTab& image = *app().image_frame;

    // A photo large enough that its strongest enhancement runs for a good while.
    const QString photo = dir.file(QStringLiteral("照片.png"));
    cv::Mat noise(1800, 2400, CV_8UC3);
    cv::randu(noise, 0, 255);
    ASSERT_TRUE(cv::imwrite(photo.toStdString(), noise));

    struct Case {
        const char* tab;
        std::function<void()> prepare;
        QPushButton* start;
        QPushButton* stop;
        std::function<bool()> idle;
        std::function<void()> check_kept;
    };
    const Case cases[] = {
        {"convert",
         [&] {
             convert.set_convert_input_path(clip);
             convert.set_convert_output_path(dir.file(QStringLiteral("out.mkv")));
         },
         convert.convert_start_button, convert.convert_stop_button, [&] { return !convert.busy(); },
         [&] {
             EXPECT_EQ(convert.convert_input_path(), dir.file(QStringLiteral("in.mp4")));
             EXPECT_FALSE(testing::log_lines(convert.task()).isEmpty());
         }},
        {"image",
         [&] {
             image.choose_image_input(photo);
             image.set_image_enhancement_level(4);
             image.generate_ai_preview();
             ASSERT_TRUE(wait_until([&] { return image.image_process_button()->isEnabled(); }));
         },
         image.image_process_button(), image.image_stop_button(),
         [&] { return !image.enhancement().busy(); },
         [&] {
             EXPECT_EQ(image.task().status_text(), QStringLiteral("已停止"));
             EXPECT_EQ(image.image_input_path(), photo);
             EXPECT_EQ(image.image_enhancement_level(), 4);
             EXPECT_TRUE(image.original_image().has_value());
             EXPECT_FALSE(image.image_preview_canvas()->accessibleDescription().startsWith(
                 QStringLiteral("空白")));
             EXPECT_TRUE(image.image_process_button()->isEnabled());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        app().switch_tab(QString::fromUtf8(c.tab));
        drain_events();
        c.prepare();
        c.start->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        drain_events();
        EXPECT_EQ(QApplication::focusWidget(), c.stop);
        ASSERT_FALSE(c.idle());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(wait_until(c.idle, 60000));
        drain_events();
        c.check_kept();
        EXPECT_FALSE(c.stop->isEnabled());
    }

    // A run that ends by itself hands the focus back to the start (a picture at level 0 is
    // done at once).
    image.set_image_enhancement_level(0);
    image.image_process_button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(image.image_process_button(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !image.enhancement().busy(); }));
    drain_events();
    EXPECT_EQ(QApplication::focusWidget(), image.image_save_button());
}

// The real question box: for replacing a photo, Enter answers Cancel; elsewhere OK.
TEST_F(AccessibilityTest, EnterOnAQuestionAnswersItsDefault) {
    QtDialogs dialogs(&w_.root);
    for (const auto& [fallback, expected] :
         {std::pair{Dialogs::Default::Cancel, false}, std::pair{Dialogs::Default::Ok, true}}) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->defaultButton(),
                      box->button(fallback == Dialogs::Default::Cancel ? QMessageBox::Cancel
                                                                       : QMessageBox::Ok));
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(
            dialogs.ask_ok_cancel(QStringLiteral("覆盖原图？"), QStringLiteral("……"), fallback),
            expected);
    }
}

}  // namespace
}  // namespace corvanta
