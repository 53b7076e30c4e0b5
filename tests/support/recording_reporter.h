// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/core/reporter.h"

namespace corvanta::testing {

// Keeps every call in order, from any thread, for tests to read afterwards.
class RecordingReporter final : public Reporter {
public:
    struct Event {
        enum class Kind { Log, Status, Box } kind;
        QString text;
        std::optional<double> progress;  // Status only
        BoxKind box_kind = BoxKind::Info;  // Box only
        QString title;                     // Box only
    };

    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;

    std::vector<Event> events() const;
    QStringList logs() const;
    QStringList statuses() const;
    std::vector<Event> boxes() const;
    bool has_log(const QString& text) const;
    bool has_log_starting(const QString& prefix) const;

    // Questions are answered with `yes` and kept, in order.
    bool ask(const QString& question) override;
    void answer_with(bool yes);
    QStringList questions() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    QStringList questions_;
    bool answer_ = false;
};

}  // namespace corvanta::testing
