// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QScrollArea>

#include "gui/ui/wheel.h"

namespace corvanta {

// The scrolling page. Its content keeps its natural size at the top left; every wheel turn
// that no widget on the page takes for itself arrives here and scrolls by two units.
class Page : public QScrollArea {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);
    // Scrolls the view by `units` tenths of the visible height (negative: up).
    void scroll_units(int units);
    std::function<void(int button, int delta)> on_wheel;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace corvanta
