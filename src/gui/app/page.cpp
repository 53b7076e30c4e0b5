// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app/page.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace corvanta {

Page::Page(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(false);
    // A page wider than a small screen can still be reached; where it fits no bar shows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Page::scroll_units(int units) {
    QScrollBar* bar = verticalScrollBar();
    // In a 600-pixel viewport two units add 2 * 600 / 10 = 120; setValue clamps at both ends.
    bar->setValue(bar->value() + units * viewport()->height() / 10);
}

void Page::wheelEvent(QWheelEvent* event) {
    if (on_wheel) on_wheel(0, event->angleDelta().y());
    event->accept();
}

}  // namespace corvanta
