// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/view_canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace corvanta {

// Translates Qt wheel, key and mouse events into calls on the owner's handlers, each tested first
// because it may be unset. Mouse positions pass through to_canvas, while an arrow key replays
// press, drag and release in that order, so the owner needs no separate keyboard pan. Keys and
// buttons with no meaning here go on to QWidget.
ViewCanvas::ViewCanvas(int ring, QWidget* parent) : QWidget(parent), ring_(ring) {
    // Reachable with Tab, so the zoom and the pan work from the keyboard too.
    setFocusPolicy(Qt::StrongFocus);
}

// With a ring of 3, widget point (10, 10) becomes (7, 7); points on the top or left ring come out
// negative.
QPoint ViewCanvas::to_canvas(QPointF widget_pos) const {
    return widget_pos.toPoint() - QPoint(ring_, ring_);
}

void ViewCanvas::wheelEvent(QWheelEvent* event) {
    // Taken here, so the page behind never scrolls while the view zooms.
    event->accept();
    // Button 0 leaves the direction to the delta's sign; a purely horizontal scroll passes 0.
    if (on_wheel)
        on_wheel(0, event->angleDelta().y());
}

void ViewCanvas::keyPressEvent(QKeyEvent* event) {
    constexpr int kStep = 20;  // pixels an arrow moves the picture
    QPoint move;
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (on_wheel)
                on_wheel(4, 0);
            return;
        case Qt::Key_Minus:
            if (on_wheel)
                on_wheel(5, 0);
            return;
        case Qt::Key_0:
        case Qt::Key_Home:
            // Unlike the zoom keys, which are consumed even without a handler, an unused reset key
            // goes to the base class.
            if (!on_reset)
                return QWidget::keyPressEvent(event);
            on_reset();
            return;
        case Qt::Key_Left:
            move = {-kStep, 0};
            break;
        case Qt::Key_Right:
            move = {kStep, 0};
            break;
        case Qt::Key_Up:
            move = {0, -kStep};
            break;
        case Qt::Key_Down:
            move = {0, kStep};
            break;
        default:
            return QWidget::keyPressEvent(event);
    }
    // A pan by keyboard is a short drag from the centre.
    const QPoint centre(width() / 2 - ring_, height() / 2 - ring_);
    // In a 406 by 306 widget with a ring of 3, Left presses at (200, 150) and drags to (180, 150).
    if (on_press)
        on_press(centre);
    if (on_drag)
        on_drag(centre + move);
    if (on_release)
        on_release();
}

void ViewCanvas::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ViewCanvas::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ViewCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    if (on_press)
        on_press(to_canvas(event->position()));
}

void ViewCanvas::mouseMoveEvent(QMouseEvent* event) {
    // For a move event button() is always NoButton, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    event->accept();
    if (on_drag)
        on_drag(to_canvas(event->position()));
}

void ViewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    if (on_release)
        on_release();
}

}  // namespace corvanta
