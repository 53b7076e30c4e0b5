// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPoint>
#include <QWidget>

namespace corvanta {

// A drawing area that can be zoomed and panned, inside a ring of `ring` pixels that turns dark
// while it has the keyboard. It turns the mouse and the keys into the handlers its owner
// installs and keeps no view of its own: the wheel zooms (and never scrolls the page behind),
// a left-button drag pans; from the keyboard + and − zoom, the arrows pan and 0 resets the
// view. Positions are in canvas pixels: (0, 0) is the top-left inside the ring.
class ViewCanvas : public QWidget {
    Q_OBJECT
public:
    // One wheel step or key press zooms by this factor, within these bounds (an owner may allow
    // more: a large photograph is worth a closer look than a preview frame).
    static constexpr double kZoomStep = 1.2;
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10.0;

    ViewCanvas(int ring, QWidget* parent = nullptr);

    // Wheel (button number, delta: 4 and 5 are the keyboard's zoom in and out), left press,
    // motion with the left button held, left release, and the keyboard's view reset.
    std::function<void(int, int)> on_wheel;
    std::function<void(QPoint)> on_press;
    std::function<void(QPoint)> on_drag;
    std::function<void()> on_release;
    std::function<void()> on_reset;

protected:
    int ring() const { return ring_; }
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint to_canvas(QPointF widget_pos) const;

    int ring_;
};

}  // namespace corvanta
