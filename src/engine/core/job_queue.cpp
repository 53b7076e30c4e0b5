// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/job_queue.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "engine/core/failure.h"

namespace corvanta {

// Runs queued jobs on a worker pool and turns however their work ends into an outcome. start()
// hands runners to the pool, and each loops in run_next(): it takes the first queued entry under
// the state's mutex, then works unlocked, with reports passing through a JobReporter. Runners
// share State by shared_ptr, so it can outlive the queue. The working and waiting counts in it
// tell wait() and the destructor when they may return.
JobOutcome run_guarded(const std::function<JobOutcome()>& work,
                       const std::function<void(const QString& text)>& escaped,
                       const std::function<void(const QString& reason)>& skipped) {
    try {
        return work();
    } catch (const Cancelled&) {
        return JobOutcome::stopped();
    } catch (const Skipped& e) {
        if (skipped)
            skipped(e.text());
        return JobOutcome::skipped(e.text());
    } catch (...) {
        // Must be read inside the handler, because it rethrows the exception in flight. Skipped is
        // caught earlier since it is itself a Failure and would end up here as failed.
        const QString text = current_exception_text();
        if (escaped)
            escaped(text);
        return JobOutcome::failed(text);
    }
}

Landing report_landing(const Job* followed, ReportKind kind, bool posted) {
    if (!followed)
        return Landing::Drop;
    // Only an immediate report is refused after the end. A posted one may have been made while the
    // job still ran, so it goes on to the tests below.
    if (!posted && is_final(followed->state()))
        return Landing::Drop;
    if (followed->stop_requested()) {
        if (kind == ReportKind::Status)
            return Landing::Drop;
        return posted ? Landing::Hold : Landing::Apply;
    }
    return Landing::Apply;
}

// A receiver that posts gets everything here and applies the rule later; for the others the rule
// is applied now.
bool JobReporter::passes(ReportKind kind) const {
    return to_.posts() || report_landing(job_.get(), kind, false) == Landing::Apply;
}

void JobReporter::log(const QString& message) {
    if (passes(ReportKind::Other))
        to_.log(message);
}

void JobReporter::status(const QString& message, std::optional<double> progress) {
    // Progress is stored on the job even when the status itself is dropped below.
    if (progress) {
        job_->set_progress(*progress);
        // 42.31 and 42.34 both round to 423, so the second makes no call; 42.36 gives 424 and
        // does. The start value -1 lets a first report of 0 through.
        const long tenth = std::lround(*progress * 10.0);
        if (progressed_ && last_tenth_.exchange(tenth) != tenth)
            progressed_();
    }
    if (passes(ReportKind::Status))
        to_.status(message, progress);
}

void JobReporter::box(BoxKind kind, const QString& title, const QString& message) {
    if (passes(ReportKind::Other))
        to_.box(kind, title, message);
}

void JobReporter::detail(const QString& raw) {
    if (passes(ReportKind::Other))
        to_.detail(raw);
}

// The mutex guards the list, counts and flags, but not the job states, which are atomics that can
// change without it.
struct JobQueue::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::vector<Entry> entries;
    // The last id given out: ids start at 1 and are not reused within a queue.
    quint64 serial = 0;
    int working = 0;  // runners that got a worker and have not returned
    int waiting = 0;  // runners handed to the pool that have not got a worker yet
    // Set by stop_all() and cleared by start(); a runner that sees it leaves after its current
    // job.
    bool halted = false;
    bool closed = false;  // the queue is gone: a runner that gets its worker now does nothing
};

JobQueue::JobQueue(WorkerPool& pool, Policy policy)
    : pool_(pool), policy_(policy), state_(std::make_shared<State>()) {}

JobQueue::~JobQueue() {
    // Comes before the lock, since stop_all() takes the same mutex. The wait then covers working
    // runners only, so destroying the queue from one of its own callbacks would never return.
    stop_all(true);
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->idle.wait(lock, [this] { return state_->working == 0; });
}

namespace {
// A template so that it serves const and non-const lists. The caller holds the state's mutex for
// as long as it uses the iterator.
template <typename Entries>
auto find_entry(Entries& entries, quint64 id) {
    return std::find_if(entries.begin(), entries.end(),
                        [id](const JobQueue::Entry& e) { return e.job->id() == id; });
}
}  // namespace

quint64 JobQueue::add(QString input, QString output, Work work) {
    const std::lock_guard lock(state_->mutex);
    if (policy_ == Policy::ReplaceCurrent) {
        for (const Entry& e : state_->entries)
            e.job->request_stop();
        // A job still running is not cut off by this: its runner holds its own copy of the entry.
        state_->entries.clear();
    }
    auto job = std::make_shared<Job>(++state_->serial);
    state_->entries.push_back({job, std::move(input), std::move(output), std::move(work)});
    return job->id();
}

bool JobQueue::remove(quint64 id) {
    const std::lock_guard lock(state_->mutex);
    const auto it = find_entry(state_->entries, id);
    // Runners call begin() only under this mutex, so a job found queued here cannot start before
    // it is erased.
    if (it == state_->entries.end() || it->job->state() != JobState::Queued)
        return false;
    state_->entries.erase(it);
    return true;
}

bool JobQueue::move(quint64 id, int to_index) {
    const std::lock_guard lock(state_->mutex);
    std::vector<Entry>& entries = state_->entries;
    const auto it = find_entry(entries, id);
    if (it == entries.end() || it->job->state() != JobState::Queued || to_index < 0 ||
        to_index >= static_cast<int>(entries.size()))
        return false;
    Entry entry = std::move(*it);
    entries.erase(it);
    // to_index is the place after the move. Moving A to 2 in [A, B, C] first leaves [B, C], then
    // gives [B, C, A].
    entries.insert(entries.begin() + to_index, std::move(entry));
    return true;
}

bool JobQueue::forget(quint64 id) {
    const std::lock_guard lock(state_->mutex);
    const auto it = find_entry(state_->entries, id);
    if (it == state_->entries.end())
        return false;
    it->job->request_stop();
    state_->entries.erase(it);
    return true;
}

// Holds only until the next add(), so with several threads adding, the value returned by add() is
// the one to rely on.
quint64 JobQueue::next_id() const {
    const std::lock_guard lock(state_->mutex);
    return state_->serial + 1;
}

void JobQueue::spawn_runner(const Events& events) {
    ++state_->waiting;
    // Captures the state and a copy of the events, not the queue, which may be gone when a worker
    // comes free.
    pool_.start([state = state_, events] {
        {
            const std::lock_guard lock(state->mutex);
            // Leaving waiting and joining working happen under one lock, so wait() cannot see both
            // at zero in between.
            --state->waiting;
            if (state->closed) {
                state->idle.notify_all();
                return;
            }
            ++state->working;
        }
        run_next(state, events);
    });
}

void JobQueue::start(int at_once, const Events& events) {
    const std::lock_guard lock(state_->mutex);
    // Cleared even when nothing is queued; runners still at work then go on to later jobs as well.
    state_->halted = false;
    const int queued = static_cast<int>(
        std::count_if(state_->entries.begin(), state_->entries.end(),
                      [](const Entry& e) { return e.job->state() == JobState::Queued; }));
    if (queued == 0)
        return;
    // A replaced job may still be winding down on its runner; the new one does not wait for it.
    const int runners = policy_ == Policy::ReplaceCurrent
                            ? 1
                            : std::min({std::max(1, at_once), pool_.size(), queued}) -
                                  state_->working - state_->waiting;
    // The count may be zero or negative when enough runners exist, and then none is added. With
    // at_once 4, a pool of 8, 10 queued and 1 working, min(4, 8, 10) - 1 - 0 = 3 are added.
    for (int i = 0; i < runners; ++i)
        spawn_runner(events);
}

// One runner: takes the first queued job, runs it, and goes on until none is left or the
// queue is halted.
void JobQueue::run_next(const std::shared_ptr<State>& state, const Events& events) {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(state->mutex);
            const auto it = state->halted
                                ? state->entries.end()
                                : std::find_if(state->entries.begin(), state->entries.end(),
                                               [](const Entry& e) {
                                                   return e.job->state() == JobState::Queued;
                                               });
            // begin() can fail although the job was just seen queued, because stop() changes its
            // state without this mutex.
            if (it == state->entries.end() || !it->job->begin()) {
                if (it != state->entries.end())
                    continue;  // stopped just now: look again
                // Done under the same lock as the search that found nothing, so a start() that
                // follows counts this runner as gone and can add a new one.
                --state->working;
                state->idle.notify_all();
                return;
            }
            // The copy keeps the job and its work alive if the entry is removed from the list
            // meanwhile.
            entry = *it;
        }
        const JobPtr& job = entry.job;
        if (events.started)
            events.started(entry);
        static NullReporter nowhere;
        JobReporter reporter(job, events.reporter ? events.reporter(entry) : nowhere,
                             [&events, &entry] {
                                 if (events.progressed)
                                     events.progressed(entry);
                             });
        // The final state is set before ended is called, so that callback can read the outcome
        // from the job.
        job->finish(run_guarded([&] { return entry.work(*job, reporter); }));
        if (events.ended)
            events.ended(entry);
    }
}

bool JobQueue::stop(quint64 id) {
    // job() returns a shared pointer and releases the mutex, so the request is valid even if the
    // entry is removed just then.
    const JobPtr j = job(id);
    return j && j->request_stop();
}

void JobQueue::stop_all(bool queued_too) {
    const std::lock_guard lock(state_->mutex);
    // Set under the mutex that runners need to pick a job, so none can begin one while the loop
    // below runs.
    state_->halted = true;
    for (const Entry& e : state_->entries)
        if (!is_final(e.job->state()) && (queued_too || e.job->state() != JobState::Queued))
            e.job->request_stop();
}

// Must not be called from a job's work or its callbacks: that runner counts as working, so the
// wait would not end.
void JobQueue::wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->working == 0 && state_->waiting == 0; });
}

bool JobQueue::running() const {
    return runners() > 0;
}

int JobQueue::runners() const {
    const std::lock_guard lock(state_->mutex);
    return state_->working + state_->waiting;
}

// The list is a copy, but its jobs are shared, so their states go on changing.
std::vector<JobQueue::Entry> JobQueue::entries() const {
    const std::lock_guard lock(state_->mutex);
    return state_->entries;
}

JobPtr JobQueue::job(quint64 id) const {
    const std::lock_guard lock(state_->mutex);
    const auto it = find_entry(state_->entries, id);
    return it == state_->entries.end() ? nullptr : it->job;
}

namespace {
// Each job adds to total and to one other count. Running and Stopping go under stopped, which
// matters when a summary is taken before the runners have finished.
void count_in(JobQueue::Summary& s, JobState state) {
    ++s.total;
    switch (state) {
        case JobState::Done:
            ++s.done;
            break;
        case JobState::Failed:
            ++s.failed;
            break;
        case JobState::Skipped:
            ++s.skipped;
            break;
        case JobState::Stopped:
        case JobState::Stopping:
        case JobState::Running:
            ++s.stopped;
            break;
        case JobState::Queued:
            ++s.queued;
            break;
    }
}
}  // namespace

JobQueue::Summary JobQueue::summary() const {
    const std::lock_guard lock(state_->mutex);
    Summary s;
    for (const Entry& e : state_->entries)
        count_in(s, e.job->state());
    return s;
}

JobQueue::Summary JobQueue::summary(const std::vector<quint64>& ids) const {
    const std::lock_guard lock(state_->mutex);
    Summary s;
    for (const quint64 id : ids) {
        // An id the queue no longer holds is left out of total too; one listed twice counts twice.
        const auto it = find_entry(state_->entries, id);
        if (it != state_->entries.end())
            count_in(s, it->job->state());
    }
    return s;
}

namespace {
QString seconds_text(double seconds) {
    return QStringLiteral("%1 秒").arg(seconds, 0, 'f', 1);
}
}  // namespace

QString JobQueue::summary_line(const Summary& s, double seconds) {
    // Files a stop left queued were neither stopped nor made: they are counted apart.
    const QString not_started =
        s.queued > 0 ? QStringLiteral(", 未开始 %1").arg(s.queued) : QString();
    return QStringLiteral("📊 共 %1 个文件: 成功 %2, 失败 %3, 跳过 %4, 停止 %5%6, 用时 %7")
        .arg(s.total)
        .arg(s.done)
        .arg(s.failed)
        .arg(s.skipped)
        .arg(s.stopped)
        .arg(not_started, seconds_text(seconds));
}

QString JobQueue::end_line(const QString& tag, const Job& job, const QString& output) {
    switch (job.state()) {
        case JobState::Done:
            // Passing the texts in one arg() call keeps a "%1" inside a file name from being taken
            // for a placeholder.
            return QStringLiteral("✅ %1 → %2 (%3)").arg(tag, output, seconds_text(job.seconds()));
        case JobState::Failed:
            return QStringLiteral("❌ %1 失败: %2").arg(tag, job.reason());
        case JobState::Skipped:
            return QStringLiteral("⏭️ %1: %2").arg(tag, job.reason());
        default:
            // A valid start time tells a job stopped at work from one stopped while queued.
            return job.started_at().isValid() ? QStringLiteral("⏹️ %1: 已停止 (%2)")
                                                    .arg(tag, seconds_text(job.seconds()))
                                              : QStringLiteral("⏹️ %1: 未开始").arg(tag);
    }
}

}  // namespace corvanta
