// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QDateTime>
#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// The states a job really goes through. A stop request only moves a running job to Stopping;
// whether it ends Stopped or Done is for the job to say, because it may already be past its
// point of no return (the file in place) when the request arrives. A job stopped before it
// started never ran, so it is Stopped at once. Skipped: the job was not run because its output
// is there already and may not be replaced.
enum class JobState { Queued, Running, Stopping, Stopped, Done, Failed, Skipped };

// Short Chinese names, for logs and tests.
QString job_state_text(JobState state);
// The lower-case English name the command line's JSON uses ("queued", "running", …).
QString job_state_name(JobState state);
bool is_final(JobState state);

// One run of a job, shared by whoever started it (a tab, the command line) and the worker that
// runs it. The id tells runs apart, so a late report of an old run can be recognised and
// dropped; the state is the one the run is really in. Thread-safe: request_stop() is also safe
// from a signal handler while the job runs (atomic stores only).
class Job {
public:
    explicit Job(quint64 id) : id_(id) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    quint64 id() const { return id_; }
    JobState state() const { return state_.load(); }
    const CancelToken& cancel_token() const { return cancel_; }

    // Queued -> Running, when a worker takes it up; false when it was stopped before that.
    bool begin();
    // Running -> Stopping, and the cancel flag the work polls; a queued job goes straight to
    // Stopped, since nothing of it is running. False when the job had already ended or was
    // already stopping.
    bool request_stop();
    // Queued -> Stopped only: true when the job was stopped before any worker took it up, so
    // that whoever stopped it tells its end, since no worker will.
    bool stop_before_start();
    bool stop_requested() const { return cancel_.cancelled(); }

    // The end, from the work's own outcome; called once, by the worker.
    JobState finish(const JobOutcome& outcome);

    // Progress 0-100 as the work last reported it; none until it says.
    void set_progress(double percent) { progress_.store(percent); }
    std::optional<double> progress() const;
    // The failure's or the skip's reason; empty otherwise.
    QString reason() const;
    // The frames its outcome counted (0 when it counts none).
    int frames() const { return frames_.load(); }
    // When it began running and when it ended (invalid until then).
    QDateTime started_at() const;
    QDateTime ended_at() const;
    // Seconds between the two, or up to now while running; 0 when it never ran.
    double seconds() const;

private:
    const quint64 id_;
    std::atomic<JobState> state_{JobState::Queued};
    std::atomic<double> progress_{-1.0};
    std::atomic<int> frames_{0};
    CancelToken cancel_;
    mutable std::mutex mutex_;  // for the fields below
    QString reason_;
    QDateTime started_;
    QDateTime ended_;
};

using JobPtr = std::shared_ptr<Job>;

}  // namespace corvanta
