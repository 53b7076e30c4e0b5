// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QObject>
#include <QPlainTextEdit>
#include <QString>

class QGroupBox;
class QLabel;
class QProgressBar;

namespace corvanta {

// A log pane that keeps the wheel to itself, so turning it over the pane never moves the page.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// One tab's log pane, status label and progress value with its bar. Lives on the UI thread;
// workers reach it only through posted actions.
class TaskPanel : public QObject {
    Q_OBJECT
public:
    explicit TaskPanel(QObject* parent = nullptr);

    // Build the tab's progress and log sections into `panel`.
    QGroupBox* create_progress_section(QWidget* panel, const QString& caption);
    QGroupBox* create_log_section(QWidget* panel, const QString& caption);

    // "[HH:MM:SS] message" at the very end of the pane, which then scrolls to its end.
    void log(const QString& message);
    // Replaces the status text; a progress moves the bar, none leaves it where it is.
    void update_status(const QString& message, std::optional<double> progress = std::nullopt);
    void set_progress(double progress);
    static void clear_log(QPlainTextEdit* log_widget);
    void clear_log() { clear_log(log_text_); }

    double progress_var() const { return progress_var_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* status_label() const { return status_label_; }
    LogPane* log_text() const { return log_text_; }
    QString status_text() const;
    QString log_contents() const;

private:
    double progress_var_ = 0.0;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    LogPane* log_text_ = nullptr;
};

}  // namespace corvanta
