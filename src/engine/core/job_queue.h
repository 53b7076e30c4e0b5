// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "engine/core/job.h"
#include "engine/core/reporter.h"
#include "engine/core/worker_pool.h"

namespace corvanta {

// The one place where an exception becomes a job's outcome: runs the work and turns however it
// ends into its outcome. A stop that unwound it is Stopped, a Skipped is Skipped with its
// reason (which `skipped` gets, to tell it), any other exception Failed with its text (which
// `escaped` gets). A job that tells its own end in its own words passes those two; every
// runner of jobs (the queue, a tab's slot) goes through here too, so nothing escapes a worker.
JobOutcome run_guarded(const std::function<JobOutcome()>& work,
                       const std::function<void(const QString& text)>& escaped = {},
                       const std::function<void(const QString& reason)>& skipped = {});

// The one rule for a report that may come late, asked at the moment the report would be
// applied: on the UI thread for the window (`posted`: it was made earlier, on a worker), at once
// for the console. `followed` is the job as its owner still follows it, none once the owner has
// let go of it (replaced it with a newer one, removed its row, or gone). A job let go of says
// nothing more. Once a stop is asked for, its statuses are dropped, since whoever stopped it says
// "stopping" until it ends; its other reports are held where they are posted, to land only if
// it ends Done regardless (past its point of no return), and pass at once where nothing can be
// taken back. Nothing a job says after its end is applied at once.
enum class ReportKind { Status, Other };
enum class Landing { Apply, Hold, Drop };
Landing report_landing(const Job* followed, ReportKind kind, bool posted);

// What the queue puts between a job's work and where its reports go: it keeps the job's
// progress on the job (and says so through `progressed` when it has moved by a tenth of a
// percent at least, so a job that reports every frame does not post every frame twice), and, for a receiver that applies
// reports at once, applies report_landing() to each. A receiver that posts them (the window)
// asks the rule itself when it applies them, which is the moment that counts.
class JobReporter final : public Reporter {
public:
    JobReporter(JobPtr job, Reporter& to, std::function<void()> progressed = {})
        : job_(std::move(job)), to_(to), progressed_(std::move(progressed)) {}
    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;
    void detail(const QString& raw) override;
    bool posts() const override { return to_.posts(); }

private:
    bool passes(ReportKind kind) const;

    JobPtr job_;
    Reporter& to_;
    std::function<void()> progressed_;
    std::atomic<long> last_tenth_{-1};
};

// The one driver of jobs, for the command line and every job of the window. Each job has its
// id, input, output and the work that makes one from the other (carrying its settings), and
// goes Queued -> Running -> Done/Failed/Stopped/Skipped (the work may find its output there
// already), or from Queued straight to Skipped or Stopped. The work runs on the shared workers
// through run_guarded, so however it ends becomes its outcome. Jobs can be added, removed and
// moved while queued; one or all can be stopped; a failure never stops the others.
//
// Two policies. InTurn (a list of files, the command line): the queued jobs run in order, a few
// side by side at most. ReplaceCurrent (a tab's slot: its video job, its analysis, its
// conversion): adding a job lets go of every earlier one, which is told to stop and from then
// on is no longer followed (its late reports are dropped, see report_landing), and the new one
// starts at once, beside an old one that is still winding down.
class JobQueue {
public:
    enum class Policy { InTurn, ReplaceCurrent };
    // The work gets its job (for the stop request) and a reporter that drops late reports.
    using Work = std::function<JobOutcome(const Job& job, Reporter& reporter)>;
    struct Entry {
        JobPtr job;
        QString input;
        QString output;
        Work work;
    };
    // Called on the worker that runs the job: started before its work, progressed when it
    // reports a new progress, ended once its final state is set. reporter() gives where its
    // reports go. The window posts each to the UI thread (post_to_ui) and learns of every
    // change of state from them.
    struct Events {
        std::function<void(const Entry&)> started;
        std::function<void(const Entry&)> progressed;
        std::function<void(const Entry&)> ended;
        std::function<Reporter&(const Entry&)> reporter;
    };

    explicit JobQueue(WorkerPool& pool = WorkerPool::shared(), Policy policy = Policy::InTurn);
    // Stops every job and waits for those already running; a runner still waiting for a
    // worker is let go of and never runs, so a queue that goes never waits for other work.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    quint64 add(QString input, QString output, Work work);
    // Only a queued job can be removed or moved; false otherwise.
    bool remove(quint64 id);
    bool move(quint64 id, int to_index);
    // Lets go of a job whatever its state: a running one is told to stop, and nothing of it
    // is followed any more. False when the queue does not hold it.
    bool forget(quint64 id);
    // The id the next add() gives its job.
    quint64 next_id() const;

    // Runs the queued jobs in order, up to `at_once` at a time (never more than the workers).
    void start(int at_once, const Events& events);
    // Stops one job: a running one ends as soon as it can, a queued one never starts.
    bool stop(quint64 id);
    // Starts nothing more and stops every running job; the queued ones stay queued (a later
    // start() takes them up), unless `queued_too`. Jobs that have ended stay as they ended.
    void stop_all(bool queued_too = false);
    // Waits until nothing of this queue runs or waits for a worker.
    void wait();
    bool running() const;
    // Runners at work or waiting for a worker, the jobs let go of and still winding down
    // included.
    int runners() const;

    std::vector<Entry> entries() const;
    // The job as the queue follows it; none once it was let go of.
    JobPtr job(quint64 id) const;

    // How many jobs are in each final state, and how many never got a turn.
    struct Summary {
        int total = 0, done = 0, failed = 0, skipped = 0, stopped = 0, queued = 0;
    };
    Summary summary() const;
    // The same, of these jobs only (one run of a list that keeps its earlier ones).
    Summary summary(const std::vector<quint64>& ids) const;

    // "📊 共 3 个文件: 成功 2, 失败 1, 跳过 0, 停止 0, 用时 4.2 秒", for the log and the console;
    // files a stop left queued add ", 未开始 N" before the time.
    static QString summary_line(const Summary& summary, double seconds);
    // How one job ended, after `tag` (its name): "✅ tag → output (1.2 秒)", "❌ tag 失败: why",
    // "⏭️ tag: why", "⏹️ tag: 已停止 (…)", or "⏹️ tag: 未开始" for one stopped
    // before its turn.
    static QString end_line(const QString& tag, const Job& job, const QString& output);

private:
    // Shared with the runners on the pool, so that one that gets its worker after the queue
    // has gone finds it closed instead of a dangling queue.
    struct State;
    static void run_next(const std::shared_ptr<State>& state, const Events& events);
    void spawn_runner(const Events& events);  // with the state's mutex held

    WorkerPool& pool_;
    const Policy policy_;
    std::shared_ptr<State> state_;
};

}  // namespace corvanta
