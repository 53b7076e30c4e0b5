#pragma once

#include <functional>

#include <QCloseEvent>
#include <QWidget>

namespace corvanta {

// The main window (`root`): its close request goes to a handler that may refuse it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using CloseHandler = std::function<bool()>;  // true: let the window close
    explicit MainWindow(QWidget* parent = nullptr) : QWidget(parent) {}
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
