#pragma once

#include <optional>

#include <QString>

namespace corvanta {

// How a job talks to whoever runs it. The window posts each call to its tab on the UI thread,
// the command-line tool prints it, the tests record it. Calls may come from any worker thread;
// an implementation must not block for long.
class Reporter {
public:
    enum class BoxKind { Info, Error };

    virtual ~Reporter() = default;

    // One log line, without the time stamp (the panel adds it).
    virtual void log(const QString& message) = 0;
    // Status text; a progress (0-100) moves the bar, none leaves it where it is.
    virtual void status(const QString& message, std::optional<double> progress = std::nullopt) = 0;
    // A message box; the job never waits for it to be closed.
    virtual void box(BoxKind kind, const QString& title, const QString& message) = 0;
};

// A reporter that drops everything, for callers that only want the result.
class NullReporter final : public Reporter {
public:
    void log(const QString&) override {}
    void status(const QString&, std::optional<double>) override {}
    void box(BoxKind, const QString&, const QString&) override {}
};

// The ways a job can end; a stopped job is neither a success nor a failure. Skipped is a job
// told to keep an existing output (OutputKept, temp_files.h) that found a file at its output
// when it came to put its result there: that file was kept and the result dropped.
struct JobOutcome {
    enum class Kind { Done, Stopped, Failed, Skipped };
    Kind kind = Kind::Done;
    QString error;  // the failure's text, for Failed; why, for Skipped

    static JobOutcome done() { return {Kind::Done, {}}; }
    static JobOutcome stopped() { return {Kind::Stopped, {}}; }
    static JobOutcome failed(QString text) { return {Kind::Failed, std::move(text)}; }
    static JobOutcome skipped(QString why) { return {Kind::Skipped, std::move(why)}; }
    bool is_done() const { return kind == Kind::Done; }
    bool is_stopped() const { return kind == Kind::Stopped; }
    bool is_failed() const { return kind == Kind::Failed; }
    bool is_skipped() const { return kind == Kind::Skipped; }
};

}  // namespace corvanta
