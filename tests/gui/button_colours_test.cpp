// SPDX-License-Identifier: GPL-3.0-or-later
// Buttons keep the colours their tables give them in every state: a disabled one shows its own
// background with its text faded into it, and keyboard focus is marked without changing size.
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/fake_dialogs.h"

namespace corvanta {
namespace {

using testing::drain_events;
using testing::Window;

struct Pixels {
    int exact_foreground = 0;
    int exact_dimmed = 0;
};

// Counts the text's pixels right of the emoji marker (a colour glyph, drawn in its own colours
// whatever the state), where the text is drawn in the button's text colour.
Pixels text_pixels(QPushButton* button) {
    const QImage shot = button->grab().toImage();
    const QColor fg(button->property("foreground").toString());
    const QColor dim(button->property("disabled_foreground").toString());
    const QString text = button->text();
    const QFontMetrics metrics(button->font());
    const int text_left = (button->width() - metrics.horizontalAdvance(text)) / 2;
    const qsizetype space = text.indexOf(u' ');
    const int skip = space > 0 ? metrics.horizontalAdvance(text.left(space + 1)) : 0;
    Pixels p;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = std::max(0, text_left + skip); x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            p.exact_foreground += c.rgb() == fg.rgb() ? 1 : 0;
            p.exact_dimmed += c.rgb() == dim.rgb() ? 1 : 0;
        }
    }
    return p;
}

TEST(ButtonColours, DisabledButtonsKeepTheirBackgroundAndDimTheirText) {
    Window w;
    w.root.show();
    drain_events();
    // Four action buttons are disabled at start; every button of the window is checked in
    // both states.
    const QList<QPushButton*> disabled_at_start = {
        w.app->video_frame->video_stop_button(), w.app->image_frame->image_process_button(),
        w.app->image_frame->image_save_button(), w.app->convert_frame->convert_stop_button};
    for (QPushButton* b : disabled_at_start)
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();

    const QStringList panels = {QStringLiteral("video"), QStringLiteral("image"),
                                QStringLiteral("convert")};
    for (const QString& panel : panels) {
        w.app->switch_tab(panel);
        drain_events();
        for (QPushButton* button : w.root.findChildren<QPushButton*>()) {
            if (!button->isVisible() || !button->property("background").isValid())
                continue;
            SCOPED_TRACE(button->text().toStdString());
            const QColor background(button->property("background").toString());
            for (const bool enabled : {true, false}) {
                SCOPED_TRACE(enabled ? "enabled" : "disabled");
                button->setEnabled(enabled);
                drain_events();
                const QImage shot = button->grab().toImage();
                // Inside the 2 px border, beside the text: the table's own background.
                EXPECT_EQ(shot.pixelColor(4, shot.height() / 2).rgb(), background.rgb());
                EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 4).rgb(),
                          background.rgb());
                const Pixels text = text_pixels(button);
                if (enabled) {
                    EXPECT_GT(text.exact_foreground, 0);
                } else {
                    EXPECT_EQ(text.exact_foreground, 0);
                    EXPECT_GT(text.exact_dimmed, 0);
                }
            }
        }
        for (QPushButton* b : w.root.findChildren<QPushButton*>())
            b->setEnabled(true);
    }
}

TEST(ButtonColours, KeyboardFocusIsMarkedWithoutResizing) {
    Window w;
    w.root.show();
    w.root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.root));
    QPushButton* start = w.app->video_frame->video_start_button();
    const QSize size = start->size();
    const QImage before = start->grab().toImage();
    start->setFocus(Qt::TabFocusReason);
    drain_events();
    ASSERT_TRUE(start->hasFocus());
    const QImage focused = start->grab().toImage();
    EXPECT_EQ(start->size(), size);
    // The ring: the edge pixels change colour, the background inside does not.
    EXPECT_NE(focused.pixelColor(focused.width() / 2, 0), before.pixelColor(before.width() / 2, 0));
    EXPECT_EQ(focused.pixelColor(4, focused.height() / 2),
              QColor(start->property("background").toString()));
}

}  // namespace
}  // namespace corvanta
