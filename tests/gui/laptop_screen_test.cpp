// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a laptop's 1366×768 screen (this test's screen; see tests/CMakeLists.txt): it
// opens within the free area, its minimum never exceeds it, and every control can be reached.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "support/fake_dialogs.h"

namespace corvanta {
namespace {

using testing::drain_events;
using testing::Window;

TEST(LaptopScreen, TheWantedSizeWhereItFitsAndNoMoreWhereItDoesNot) {
    const struct {
        QSize available, size, minimum;
    } cases[] = {
        {{1920, 1080}, {1250, 900}, {1100, 800}},
        {{1366, 768}, {1250, 720}, {1100, 720}},
        {{1366, 740}, {1250, 692}, {1100, 692}},  // a task bar of 28 px
        {{1024, 600}, {1008, 552}, {1008, 552}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounded_window_size({1250, 900}, c.available), c.size);
        EXPECT_EQ(bounded_window_size({1100, 800}, c.available), c.minimum);
    }
}

TEST(LaptopScreen, TheWindowOpensWithinTheScreenAndEveryControlIsReachable) {
    Window w;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(1366, 768));
    EXPECT_LE(w.root.minimumWidth(), available.width());
    EXPECT_LE(w.root.minimumHeight(), available.height());
    EXPECT_LE(w.root.width(), available.width());
    EXPECT_LE(w.root.height(), available.height());
    w.root.show();
    drain_events();
    EXPECT_TRUE(available.contains(w.root.frameGeometry()))
        << w.root.frameGeometry().width() << "x" << w.root.frameGeometry().height();

    // Each tab's last control and its start button can be scrolled into the view.
    Page* page = w.app->canvas;
    for (const QString& tab :
         {QStringLiteral("video"), QStringLiteral("image"), QStringLiteral("convert")}) {
        SCOPED_TRACE(tab.toStdString());
        w.app->switch_tab(tab);
        drain_events();
        std::vector<QWidget*> targets;
        if (tab == QStringLiteral("video")) {
            targets = {w.app->video_frame->video_start_button(), w.app->video_frame->reset_button(),
                       w.app->video_frame->task().log_text()};
        } else if (tab == QStringLiteral("image")) {
            targets = {w.app->image_frame->image_save_button(),
                       w.app->image_frame->task().log_text()};
        } else {
            targets = {w.app->convert_frame->convert_start_button,
                       w.app->convert_frame->task().log_text()};
        }
        for (QWidget* target : targets) {
            page->ensureWidgetVisible(target, 0, 0);
            drain_events();
            const QRect shown(target->mapTo(page->viewport(), QPoint(0, 0)), target->size());
            const QRect view = page->viewport()->rect();
            // A tall log needs only its top in view to be used.
            EXPECT_TRUE(view.contains(shown.topLeft()) && shown.left() >= 0 &&
                        shown.right() <= view.right())
                << target->objectName().toStdString() << " at " << shown.x() << "," << shown.y()
                << " " << shown.width() << "x" << shown.height() << " in " << view.width() << "x"
                << view.height();
        }
    }
}

}  // namespace
}  // namespace corvanta
