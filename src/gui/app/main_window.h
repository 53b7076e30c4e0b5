// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QCloseEvent>
#include <QWidget>

#include "gui/ui/accessible_roles.h"

namespace corvanta {

// The main window (`root`): its close request goes to a handler that may refuse it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using CloseHandler = std::function<bool()>;  // true: let the window close
    // A window to screen readers (a plain widget would be a filler they skip), named by its
    // title.
    explicit MainWindow(QWidget* parent = nullptr) : QWidget(parent) {
        set_accessible_role(this, QAccessible::Window);
    }
    void set_close_handler(CloseHandler handler) { on_close_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!on_close_ || on_close_()) {
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    CloseHandler on_close_;
};

}  // namespace corvanta
