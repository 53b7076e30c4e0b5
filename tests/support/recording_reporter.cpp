// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/recording_reporter.h"

namespace corvanta::testing {

// Records log lines, statuses and boxes in one vector under one mutex, so their order relative to
// each other is kept across threads. The filtering readers work on the copy that events() returns.
// Questions go to a list of their own, so their place among the events is not recorded, and
// answer_with has to be called before the question it should affect.
void RecordingReporter::log(const QString& message) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Log, message, std::nullopt, BoxKind::Info, {}});
}

void RecordingReporter::status(const QString& message, std::optional<double> progress) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Status, message, progress, BoxKind::Info, {}});
}

void RecordingReporter::box(BoxKind kind, const QString& title, const QString& message) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Kind::Box, message, std::nullopt, kind, title});
}

// Returns a copy, since a reference would be read after the lock is released.
std::vector<RecordingReporter::Event> RecordingReporter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

QStringList RecordingReporter::logs() const {
    QStringList out;
    // events() takes and releases the lock itself; holding the non-recursive mutex here as well
    // would deadlock.
    for (const auto& e : events())
        if (e.kind == Event::Kind::Log) out << e.text;
    return out;
}

// Drops the progress values; a test that needs them reads events().
QStringList RecordingReporter::statuses() const {
    QStringList out;
    for (const auto& e : events())
        if (e.kind == Event::Kind::Status) out << e.text;
    return out;
}

std::vector<RecordingReporter::Event> RecordingReporter::boxes() const {
    std::vector<Event> out;
    for (const auto& e : events())
        if (e.kind == Event::Kind::Box) out.push_back(e);
    return out;
}

// Compares whole lines, case included: "Done" does not match a logged "Done: 5".
bool RecordingReporter::has_log(const QString& text) const { return logs().contains(text); }

bool RecordingReporter::has_log_starting(const QString& prefix) const {
    for (const auto& line : logs())
        if (line.startsWith(prefix)) return true;
    return false;
}

// Answers no until answer_with(true) has been called.
bool RecordingReporter::ask(const QString& question) {
    const std::lock_guard lock(mutex_);
    questions_ << question;
    return answer_;
}

void RecordingReporter::answer_with(bool yes) {
    const std::lock_guard lock(mutex_);
    answer_ = yes;
}

QStringList RecordingReporter::questions() const {
    const std::lock_guard lock(mutex_);
    return questions_;
}

}  // namespace corvanta::testing
