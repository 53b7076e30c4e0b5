// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/job_queue.h"

#include <algorithm>

#include "engine/core/failure.h"

namespace corvanta {

JobOutcome run_guarded(const std::function<JobOutcome()>& work,
                       const std::function<void(const QString& text)>& escaped) {
    try {
        return work();
    } catch (const Cancelled&) {
        return JobOutcome::stopped();
    } catch (...) {
        const QString text = current_exception_text();
        if (escaped)
            escaped(text);
        return JobOutcome::failed(text);
    }
}

void JobReporter::log(const QString& message) {
    if (!is_final(job_->state()))
        to_.log(message);
}

void JobReporter::status(const QString& message, std::optional<double> progress) {
    if (progress)
        job_->set_progress(*progress);
    if (job_->state() == JobState::Running && !job_->stop_requested())
        to_.status(message, progress);
}

void JobReporter::box(BoxKind kind, const QString& title, const QString& message) {
    if (!is_final(job_->state()))
        to_.box(kind, title, message);
}

void JobReporter::detail(const QString& raw) {
    if (!is_final(job_->state()))
        to_.detail(raw);
}

// A job that is being stopped gets no question: its answer could only be no.
bool JobReporter::ask(const QString& question) {
    return job_->state() == JobState::Running && to_.ask(question);
}

JobQueue::JobQueue(WorkerPool& pool) : pool_(pool) {}

JobQueue::~JobQueue() {
    stop_all();
    wait();
}

quint64 JobQueue::add(QString input, QString output, Work work) {
    const std::lock_guard lock(mutex_);
    auto job = std::make_shared<Job>(++serial_);
    entries_.push_back({job, std::move(input), std::move(output), std::move(work)});
    return job->id();
}

bool JobQueue::remove(quint64 id) {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const Entry& e) { return e.job->id() == id; });
    if (it == entries_.end() || it->job->state() != JobState::Queued)
        return false;
    entries_.erase(it);
    return true;
}

bool JobQueue::move(quint64 id, int to_index) {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const Entry& e) { return e.job->id() == id; });
    if (it == entries_.end() || it->job->state() != JobState::Queued || to_index < 0 ||
        to_index >= static_cast<int>(entries_.size()))
        return false;
    Entry entry = std::move(*it);
    entries_.erase(it);
    entries_.insert(entries_.begin() + to_index, std::move(entry));
    return true;
}

void JobQueue::start(int at_once, Events events) {
    const std::lock_guard lock(mutex_);
    halted_ = false;
    const int queued =
        static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
            return e.job->state() == JobState::Queued;
        }));
    const int runners = std::min({std::max(1, at_once), pool_.size(), queued}) - runners_;
    for (int i = 0; i < runners; ++i) {
        ++runners_;
        pool_.start([this, events] { run_next(events); });
    }
}

// One runner: takes the first queued job, runs it, and goes on until none is left or the
// queue is halted.
void JobQueue::run_next(const Events& events) {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(mutex_);
            const auto it =
                halted_ ? entries_.end()
                        : std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) {
                              return e.job->state() == JobState::Queued;
                          });
            if (it == entries_.end() || !it->job->begin()) {
                if (it != entries_.end())
                    continue;  // stopped just now: look again
                --runners_;
                idle_.notify_all();
                return;
            }
            entry = *it;
        }
        const JobPtr& job = entry.job;
        if (events.started)
            events.started(entry);
        static NullReporter nowhere;
        JobReporter reporter(job, events.reporter ? events.reporter(entry) : nowhere);
        job->finish(run_guarded([&] { return entry.work(*job, reporter); }));
        if (events.ended)
            events.ended(entry);
    }
}

bool JobQueue::stop(quint64 id) {
    const JobPtr j = job(id);
    return j && j->request_stop();
}

void JobQueue::stop_all(bool queued_too) {
    const std::lock_guard lock(mutex_);
    halted_ = true;
    for (const Entry& e : entries_)
        if (queued_too || e.job->state() != JobState::Queued)
            e.job->request_stop();
}

void JobQueue::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return runners_ == 0; });
}

bool JobQueue::running() const {
    const std::lock_guard lock(mutex_);
    return runners_ > 0;
}

std::vector<JobQueue::Entry> JobQueue::entries() const {
    const std::lock_guard lock(mutex_);
    return entries_;
}

JobPtr JobQueue::job(quint64 id) const {
    const std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.job->id() == id)
            return e.job;
    return {};
}

JobQueue::Summary JobQueue::summary() const {
    const std::lock_guard lock(mutex_);
    Summary s;
    s.total = static_cast<int>(entries_.size());
    for (const Entry& e : entries_) {
        switch (e.job->state()) {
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
            // Done with a caveat: the user kept what a damaged source still had.
            if (const QString caveat = job.reason(); !caveat.isEmpty())
                return QStringLiteral("⚠️ %1 → %2 (%3): %4")
                    .arg(tag, output, seconds_text(job.seconds()), caveat);
            return QStringLiteral("✅ %1 → %2 (%3)").arg(tag, output, seconds_text(job.seconds()));
        case JobState::Failed:
            return QStringLiteral("❌ %1 失败: %2").arg(tag, job.reason());
        case JobState::Skipped:
            return QStringLiteral("⏭️ %1: %2").arg(tag, job.reason());
        default:
            return job.started_at().isValid() ? QStringLiteral("⏹️ %1: 已停止 (%2)")
                                                    .arg(tag, seconds_text(job.seconds()))
                                              : QStringLiteral("⏹️ %1: 未开始").arg(tag);
    }
}

}  // namespace corvanta
