// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include "gui/app/corvanta.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/task_panel.h"

namespace corvanta::testing {

// Answers the window's boxes and dialogs from a script and remembers what was shown.
class FakeDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind;  // "error", "info", "question", "existing", "open", "save"
        QString title;
        QString message;  // box text; for file dialogs the filters joined by ";;"
        QString suffix;   // save dialogs only
    };

    void show_error(const QString& title, const QString& message) override {
        shown.push_back({QStringLiteral("error"), title, message, {}});
    }
    void show_info(const QString& title, const QString& message) override {
        shown.push_back({QStringLiteral("info"), title, message, {}});
    }
    bool ask_ok_cancel(const QString& title, const QString& message,
                       Default default_button = Default::Ok) override {
        shown.push_back({QStringLiteral("question"), title, message, {}});
        question_defaults.push_back(default_button);
        return answer_ok;
    }
    // Answered from `existing_answers` in order, then with `existing_answer`.
    ExistingAnswer ask_replace_skip_cancel(const QString& title, const QString& message) override {
        shown.push_back({QStringLiteral("existing"), title, message, {}});
        if (existing_answers.empty())
            return existing_answer;
        const ExistingAnswer answer = existing_answers.front();
        existing_answers.pop_front();
        return answer;
    }
    QString open_file(const QString& title, const QStringList& filters) override {
        shown.push_back({QStringLiteral("open"), title, filters.join(QStringLiteral(";;")), {}});
        return next_path();
    }
    // Several files when `path_lists` holds an answer; otherwise one, from `paths`.
    QStringList open_files(const QString& title, const QStringList& filters) override {
        if (path_lists.empty())
            return Dialogs::open_files(title, filters);
        shown.push_back({QStringLiteral("open"), title, filters.join(QStringLiteral(";;")), {}});
        QStringList picked = path_lists.front();
        path_lists.pop_front();
        return picked;
    }
    QString save_file(const QString& title, const QString& default_suffix,
                      const QStringList& filters) override {
        shown.push_back(
            {QStringLiteral("save"), title, filters.join(QStringLiteral(";;")), default_suffix});
        return next_path();
    }

    std::vector<Shown> of_kind(const QString& kind) const {
        std::vector<Shown> out;
        for (const auto& s : shown)
            if (s.kind == kind)
                out.push_back(s);
        return out;
    }

    bool answer_ok = true;
    // The question about existing outputs; Cancel, as Enter on the real one answers.
    ExistingAnswer existing_answer = ExistingAnswer::Cancel;
    std::deque<ExistingAnswer> existing_answers;
    std::deque<QString> paths;           // answers for file dialogs; empty string = cancelled
    std::deque<QStringList> path_lists;  // answers for dialogs that pick several files
    std::vector<Shown> shown;
    // The default button of each question asked, in order.
    std::vector<Default> question_defaults;

private:
    QString next_path() {
        if (paths.empty())
            return {};
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

// A whole window driven offscreen, with the fake dialogs.
struct Window {
    Window() {
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        app = std::make_unique<Corvanta>(&root, std::move(fake));
    }
    MainWindow root;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<Corvanta> app;
};

// Runs the event loop until `done` holds or the time-out passes; returns whether it held.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets every action already posted run.
inline void drain_events() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Drags `urls` over `target` and drops them there, as the window system would deliver them;
// whether the target took the drop.
inline bool drop_on(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// A panel's log, a line each, without the time stamps.
inline QStringList log_lines(const TaskPanel& panel) {
    QStringList lines = panel.log_contents().split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.mid(line.indexOf(u']') + 2);
    return lines;
}

inline QString last_log_line(const TaskPanel& panel) {
    const QStringList lines = log_lines(panel);
    return lines.isEmpty() ? QString() : lines.last();
}

}  // namespace corvanta::testing
