#pragma once

#include <atomic>
#include <memory>

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// The states a job really goes through. A stop request only moves it to Stopping; whether it
// ends Stopped or Done is for the job to say, because it may already be past its point of no
// return (the file in place) when the request arrives.
// Skipped: the job kept a file it found at its output instead of replacing it (OutputKept).
enum class JobState { Running, Stopping, Stopped, Done, Failed, Skipped };

// Short Chinese names, for logs and tests.
QString job_state_text(JobState state);
bool is_final(JobState state);

// One run of a job, shared by whoever started it (a tab, the command line) and the worker that
// runs it. The id tells runs apart, so a late report of an old run can be recognised and
// dropped; the state is the one the run is really in. Thread-safe: request_stop() is also safe
// from a signal handler (two atomic stores).
class Job {
public:
    explicit Job(quint64 id) : id_(id) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    quint64 id() const { return id_; }
    JobState state() const { return state_.load(); }
    const CancelToken& cancel_token() const { return cancel_; }

    // Running -> Stopping, and the cancel flag the work polls. False when the job had already
    // ended or was already stopping.
    bool request_stop() {
        JobState expected = JobState::Running;
        cancel_.cancel();
        return state_.compare_exchange_strong(expected, JobState::Stopping);
    }
    bool stop_requested() const { return cancel_.cancelled(); }

    // The end, from the work's own outcome; called once, by the worker.
    JobState finish(const JobOutcome& outcome) {
        const JobState end = outcome.is_done()      ? JobState::Done
                             : outcome.is_stopped() ? JobState::Stopped
                             : outcome.is_skipped() ? JobState::Skipped
                                                    : JobState::Failed;
        state_.store(end);
        return end;
    }

private:
    const quint64 id_;
    std::atomic<JobState> state_{JobState::Running};
    CancelToken cancel_;
};

using JobPtr = std::shared_ptr<Job>;

}  // namespace corvanta
