// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <QString>

#include "engine/core/job.h"
#include "engine/core/reporter.h"
#include "engine/core/worker_pool.h"

namespace corvanta {

// Runs a job's work and turns however it ends into its outcome: a stop that unwound it is
// Stopped, any other exception Failed with its text, which `escaped` also gets. Every place
// that runs a job goes through here.
JobOutcome run_guarded(const std::function<JobOutcome()>& work,
                       const std::function<void(const QString& text)>& escaped = {});

// Passes a job's reports on while it is its runner's to tell: everything it says once it has
// ended is dropped, and its status lines stop as soon as a stop is asked for (the one who
// stopped it says "stopping"). Its progress is kept on the job as well.
class JobReporter final : public Reporter {
public:
    JobReporter(JobPtr job, Reporter& to) : job_(std::move(job)), to_(to) {}
    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;
    void detail(const QString& raw) override;
    bool ask(const QString& question) override;

private:
    JobPtr job_;
    Reporter& to_;
};

// Files worked on one after the other (or a few side by side) on the shared workers: each
// job has its id, input, output and the work that makes one from the other (carrying its
// settings), and goes Queued -> Running -> Done/Failed/Stopped/Skipped (the work may find its
// output there already), or from Queued straight to Skipped or Stopped. Jobs can be added,
// removed and moved while queued; one or all can be stopped; a failure never stops the others.
class JobQueue {
public:
    // The work gets its job (for the stop request) and a reporter that drops late reports.
    using Work = std::function<JobOutcome(const Job& job, Reporter& reporter)>;
    struct Entry {
        JobPtr job;
        QString input;
        QString output;
        Work work;
    };
    // Called on the worker that runs the job; ended() sees its final state. reporter() gives
    // where its reports go.
    struct Events {
        std::function<void(const Entry&)> started;
        std::function<void(const Entry&)> ended;
        std::function<Reporter&(const Entry&)> reporter;
    };

    explicit JobQueue(WorkerPool& pool = WorkerPool::shared());
    ~JobQueue();  // stops what runs and waits for it
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    quint64 add(QString input, QString output, Work work);
    // Only a queued job can be removed or moved; false otherwise.
    bool remove(quint64 id);
    bool move(quint64 id, int to_index);

    // Runs the queued jobs in order, up to `at_once` at a time (never more than the workers).
    void start(int at_once, Events events);
    // Stops one job: a running one ends as soon as it can, a queued one never starts.
    bool stop(quint64 id);
    // Starts nothing more and stops every running job; the queued ones stay queued (a later
    // start() takes them up), unless `queued_too`.
    void stop_all(bool queued_too = false);
    // Waits until nothing of this queue runs.
    void wait();
    bool running() const;

    std::vector<Entry> entries() const;
    JobPtr job(quint64 id) const;

    // How many jobs are in each final state, and how many never got a turn.
    struct Summary {
        int total = 0, done = 0, failed = 0, skipped = 0, stopped = 0, queued = 0;
    };
    Summary summary() const;

    // "📊 共 3 个文件: 成功 2, 失败 1, 跳过 0, 停止 0, 用时 4.2 秒", for the log and the console;
    // files a stop left queued add ", 未开始 N" before the time.
    static QString summary_line(const Summary& summary, double seconds);
    // How one job ended, after `tag` (its name): "✅ tag → output (1.2 秒)", "❌ tag 失败: why",
    // "⏭️ tag: why", "⏹️ tag: 已停止 (…)", or "⏹️ tag: 未开始" for one stopped
    // before its turn.
    static QString end_line(const QString& tag, const Job& job, const QString& output);

private:
    void run_next(const Events& events);

    WorkerPool& pool_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Entry> entries_;
    quint64 serial_ = 0;
    int runners_ = 0;
    bool halted_ = false;
};

}  // namespace corvanta
