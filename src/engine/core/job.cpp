// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/job.h"

namespace corvanta {

// Keeps the life of one job, moving its atomic state by compare-and-swap so that competing threads
// cannot both take it out of Queued. The times and the reason sit behind a mutex. begin() comes
// before the work and finish() after it, while stop requests may arrive at any point between.
QString job_state_text(JobState state) {
    switch (state) {
        case JobState::Queued:
            return QStringLiteral("排队中");
        case JobState::Running:
            return QStringLiteral("运行中");
        case JobState::Stopping:
            return QStringLiteral("正在停止");
        case JobState::Stopped:
            return QStringLiteral("已停止");
        case JobState::Done:
            return QStringLiteral("已完成");
        case JobState::Failed:
            return QStringLiteral("失败");
        case JobState::Skipped:
            return QStringLiteral("已跳过");
    }
    return {};
}

QString job_state_name(JobState state) {
    switch (state) {
        case JobState::Queued:
            return QStringLiteral("queued");
        case JobState::Running:
            return QStringLiteral("running");
        case JobState::Stopping:
            return QStringLiteral("stopping");
        case JobState::Stopped:
            return QStringLiteral("stopped");
        case JobState::Done:
            return QStringLiteral("done");
        case JobState::Failed:
            return QStringLiteral("failed");
        case JobState::Skipped:
            return QStringLiteral("skipped");
    }
    return {};
}

bool is_final(JobState state) {
    return state == JobState::Stopped || state == JobState::Done || state == JobState::Failed ||
           state == JobState::Skipped;
}

// Races with the two stop methods for the Queued state, and only one of them wins. started_ is set
// just after the switch, so a reader may briefly see Running with no start time.
bool Job::begin() {
    JobState expected = JobState::Queued;
    if (!state_.compare_exchange_strong(expected, JobState::Running))
        return false;
    const std::lock_guard lock(mutex_);
    started_ = QDateTime::currentDateTimeUtc();
    return true;
}

bool Job::request_stop() {
    cancel_.cancel();
    JobState expected = JobState::Queued;
    if (state_.compare_exchange_strong(expected, JobState::Stopped))
        return true;
    // The failed exchange wrote the actual state into expected, so it must be set again before the
    // second try.
    expected = JobState::Running;
    return state_.compare_exchange_strong(expected, JobState::Stopping);
}

bool Job::stop_before_start() {
    JobState expected = JobState::Queued;
    if (!state_.compare_exchange_strong(expected, JobState::Stopped))
        return false;
    // Set only once the exchange has succeeded, so a job that is already running is not told to
    // stop.
    cancel_.cancel();
    return true;
}

JobState Job::finish(const JobOutcome& outcome) {
    const JobState end = outcome.is_done()      ? JobState::Done
                         : outcome.is_stopped() ? JobState::Stopped
                         : outcome.is_skipped() ? JobState::Skipped
                                                : JobState::Failed;
    {
        const std::lock_guard lock(mutex_);
        ended_ = QDateTime::currentDateTimeUtc();
        reason_ = outcome.error;
    }
    // The reason, end time and frames are written before the state, so whoever sees a final state
    // also finds its details. The plain store lets Done replace Stopping.
    frames_.store(outcome.frames);
    state_.store(end);
    return end;
}

std::optional<double> Job::progress() const {
    const double p = progress_.load();
    // Negative means nothing was reported yet; the field starts at -1.
    return p < 0.0 ? std::nullopt : std::optional<double>(p);
}

QString Job::reason() const {
    const std::lock_guard lock(mutex_);
    return reason_;
}

QDateTime Job::started_at() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

QDateTime Job::ended_at() const {
    const std::lock_guard lock(mutex_);
    return ended_;
}

// Reads both fields under one lock; calling started_at() here would lock the same non-recursive
// mutex twice. 1200 ms give 1.2.
double Job::seconds() const {
    const std::lock_guard lock(mutex_);
    if (!started_.isValid())
        return 0.0;
    const QDateTime end = ended_.isValid() ? ended_ : QDateTime::currentDateTimeUtc();
    return static_cast<double>(started_.msecsTo(end)) / 1000.0;
}

}  // namespace corvanta
