// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include <QString>

namespace corvanta {

// The whole percent a status text shows for a progress (0-100): the tab's bar moves in tenths
// of a percent, and the text is that tenth rounded to the nearest whole, so the two never
// differ by more than half a percent, whatever the progress.
inline int percent_shown(double progress) {
    return static_cast<int>((std::lround(std::clamp(progress, 0.0, 100.0) * 10.0) + 5) / 10);
}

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
    // A library's own words behind a failure (FFmpeg's English error lines), for whoever asked
    // for the details; the log and the boxes carry our Chinese summary of them instead.
    virtual void detail(const QString& raw) { (void)raw; }
    // A yes-or-no question the job cannot go on without ("只读到 21/50 帧，是否保存可读部分?").
    // The one call a job waits on: whoever can answer (the window) blocks the job's thread
    // until the user has; whoever cannot says no, and the job keeps to its safe course.
    virtual bool ask(const QString& question) {
        (void)question;
        return false;
    }
    // Whether reports are applied later, on another thread (the window posts them to the UI
    // thread), rather than as they are made; such a receiver decides on late reports itself.
    virtual bool posts() const { return false; }
};

// A reporter that drops everything, for callers that only want the result.
class NullReporter final : public Reporter {
public:
    void log(const QString&) override {}
    void status(const QString&, std::optional<double>) override {}
    void box(BoxKind, const QString&, const QString&) override {}
};

// The ways a job can end; a stopped job is neither a success nor a failure, and a skipped one
// left its output as it found it (the reason says why).
struct JobOutcome {
    enum class Kind { Done, Stopped, Failed, Skipped };
    Kind kind = Kind::Done;
    QString error;    // the failure's text (Failed), the reason (Skipped), the caveat (Done)
    int frames = 0;   // frames written, where the job counts them (a video's output frames)

    static JobOutcome done(int frames = 0) { return {Kind::Done, {}, frames}; }
    // Done, with what the output lacks (a source read only in part, kept at the user's word):
    // its end is told with "⚠️", never "✅".
    static JobOutcome partial(int frames, QString caveat) {
        return {Kind::Done, std::move(caveat), frames};
    }
    static JobOutcome stopped() { return {Kind::Stopped, {}, 0}; }
    static JobOutcome failed(QString text) { return {Kind::Failed, std::move(text), 0}; }
    static JobOutcome skipped(QString reason) { return {Kind::Skipped, std::move(reason), 0}; }
    bool is_done() const { return kind == Kind::Done; }
    bool is_partial() const { return kind == Kind::Done && !error.isEmpty(); }
    bool is_stopped() const { return kind == Kind::Stopped; }
    bool is_failed() const { return kind == Kind::Failed; }
    bool is_skipped() const { return kind == Kind::Skipped; }
};

}  // namespace corvanta
