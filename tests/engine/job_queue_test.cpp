// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/job_queue.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QDir>
#include <gtest/gtest.h>

#include "engine/core/failure.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

// The one queue every job of the process runs on, and the one pool of workers under it.
namespace corvanta {
namespace {

using namespace std::chrono_literals;

// Waits for a condition another thread makes true, failing the test after a while.
template <typename Condition>
void wait_until(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "timed out";
        std::this_thread::sleep_for(2ms);
    }
}

// Threads of this process, as the kernel counts them.
int live_threads() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).count()) - 2;
}

TEST(JobQueue, EveryWayAJobEndsLandsInItsStateAndNoneStopsTheOthers) {
    const struct {
        const char* what;
        std::function<JobOutcome()> work;
        JobState state;
        QString reason;
    } cases[] = {
        {"done", [] { return JobOutcome::done(12); }, JobState::Done, {}},
        {"failed", [] { return JobOutcome::failed(QStringLiteral("坏了")); }, JobState::Failed,
         QStringLiteral("坏了")},
        {"a failure thrown", []() -> JobOutcome { throw Failure(QStringLiteral("读不了")); },
         JobState::Failed, QStringLiteral("读不了")},
        {"any other exception", []() -> JobOutcome { throw std::runtime_error("boom"); },
         JobState::Failed, QStringLiteral("boom")},
        {"a stop that unwound it",
         []() -> JobOutcome { throw Cancelled(); },
         JobState::Stopped,
         {}},
        {"its output appeared meanwhile",
         [] { return JobOutcome::skipped(QStringLiteral("输出已存在")); }, JobState::Skipped,
         QStringLiteral("输出已存在")},
        {"a skip thrown from deep inside",
         []() -> JobOutcome { throw Skipped(QStringLiteral("已保留该文件")); }, JobState::Skipped,
         QStringLiteral("已保留该文件")},
    };
    JobQueue queue;
    std::vector<quint64> ids;
    for (const auto& c : cases)
        ids.push_back(queue.add(QString::fromLatin1(c.what), {},
                                [&c](const Job&, Reporter&) { return c.work(); }));
    std::mutex mutex;
    std::vector<quint64> order;
    JobQueue::Events events;
    events.ended = [&](const JobQueue::Entry& e) {
        const std::lock_guard lock(mutex);
        order.push_back(e.job->id());
    };
    queue.start(1, events);
    queue.wait();
    EXPECT_EQ(order, ids);  // one at a time, in the order they were added
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const JobPtr job = queue.job(ids[i]);
        EXPECT_EQ(job->state(), cases[i].state);
        EXPECT_TRUE(job->reason().contains(cases[i].reason)) << job->reason().toStdString();
        EXPECT_TRUE(job->started_at().isValid());
        EXPECT_GE(job->ended_at(), job->started_at());
    }
    EXPECT_EQ(queue.job(ids[0])->frames(), 12);
    const JobQueue::Summary s = queue.summary();
    EXPECT_EQ(std::tuple(s.total, s.done, s.failed, s.skipped, s.stopped, s.queued),
              std::tuple(7, 1, 3, 2, 1, 0));
}

// A job that runs until it is asked to stop, then takes its time to end, as a real one does
// while it removes what it made.
struct SlowToStop {
    std::atomic<bool> release{false};
    std::atomic<int> running{0};
    JobQueue::Work work() {
        return [this](const Job& job, Reporter&) {
            ++running;
            while (!job.stop_requested())
                std::this_thread::sleep_for(1ms);
            while (!release)
                std::this_thread::sleep_for(1ms);
            --running;
            return JobOutcome::stopped();
        };
    }
};

TEST(JobQueue, StoppedOnlyOnceItHasReallyEndedAndStopAllLeavesTheQueuedOnes) {
    SlowToStop slow;
    JobQueue queue;
    const quint64 first = queue.add(QStringLiteral("a"), {}, slow.work());
    const quint64 second = queue.add(QStringLiteral("b"), {}, slow.work());
    const quint64 third = queue.add(QStringLiteral("c"), {}, slow.work());
    const quint64 fourth = queue.add(QStringLiteral("d"), {}, slow.work());
    EXPECT_TRUE(queue.move(fourth, 0));  // reordered before anything starts
    EXPECT_TRUE(queue.remove(third));
    queue.start(1, {});
    wait_until([&] { return queue.job(fourth)->state() == JobState::Running; });
    EXPECT_FALSE(queue.remove(fourth));  // running: no longer the user's to remove
    EXPECT_FALSE(queue.move(fourth, 1));

    EXPECT_TRUE(queue.stop(fourth));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(queue.job(fourth)->state(), JobState::Stopping);  // still cleaning up
    slow.release = true;
    wait_until([&] { return queue.job(fourth)->state() == JobState::Stopped; });
    // Stopping one job does not stop the queue: the next one starts.
    wait_until([&] { return queue.job(first)->state() == JobState::Running; });
    queue.stop_all();
    queue.wait();
    EXPECT_EQ(queue.job(first)->state(), JobState::Stopped);
    EXPECT_EQ(queue.job(second)->state(), JobState::Queued);  // waits for the next start
    EXPECT_EQ(slow.running, 0);

    EXPECT_TRUE(queue.stop(second));  // a queued job stopped never runs
    EXPECT_EQ(queue.job(second)->state(), JobState::Stopped);
    queue.start(1, {});
    queue.wait();
    EXPECT_FALSE(queue.job(second)->started_at().isValid());
    const std::vector<JobQueue::Entry> entries = queue.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].input, QStringLiteral("d"));
}

TEST(JobReporter, PassesReportsOnOnlyWhileTheJobIsItsRunnersToTell) {
    const auto job = std::make_shared<Job>(7);
    testing::RecordingReporter to;
    JobReporter reporter(job, to);
    job->begin();
    reporter.log(QStringLiteral("one"));
    reporter.status(QStringLiteral("working"), 40.0);
    job->request_stop();
    reporter.status(QStringLiteral("late status"), 60.0);  // the stopper says "stopping"
    reporter.log(QStringLiteral("two"));                   // what it did meanwhile still counts
    job->finish(JobOutcome::stopped());
    reporter.log(QStringLiteral("after the end"));
    reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"), QStringLiteral("late"));
    EXPECT_EQ(to.logs(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(to.statuses(), QStringList{QStringLiteral("working")});
    EXPECT_TRUE(to.boxes().empty());
    EXPECT_EQ(job->progress(), 60.0);
}

TEST(WorkerPool, HelpersTakeOnlyIdleWorkersAndTheirMemoryFromTheBudget) {
    WorkerPool pool(2, 100);
    std::atomic<bool> release{false};
    const auto hold = [&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    };
    EXPECT_TRUE(pool.try_start(hold, 60));
    EXPECT_FALSE(pool.try_start(hold, 60));  // a worker is idle, but not the memory
    EXPECT_TRUE(pool.try_start(hold, 40));
    EXPECT_FALSE(pool.try_start(hold, 0));  // the memory is, but no worker
    EXPECT_EQ(pool.memory_in_use(), 100);
    release = true;
    pool.wait_for_done();
    EXPECT_EQ(pool.memory_in_use(), 0);
    // Work bigger than the whole budget still gets a helper when it is alone.
    EXPECT_TRUE(pool.try_start([] {}, 500));
    pool.wait_for_done();
}

// The one rule for late reports, case by case: who follows the job, what the report is, and
// whether it is applied as it is made (the console) or later, where it was posted (the window).
TEST(ReportLanding, OneRuleForEveryLateReport) {
    enum class Phase { Running, Stopping, Ended, LetGo };
    const struct {
        Phase phase;
        ReportKind kind;
        bool posted;
        Landing landing;
    } cases[] = {
        {Phase::Running, ReportKind::Other, false, Landing::Apply},
        {Phase::Running, ReportKind::Status, true, Landing::Apply},
        {Phase::Stopping, ReportKind::Status, false, Landing::Drop},
        {Phase::Stopping, ReportKind::Status, true, Landing::Drop},
        {Phase::Stopping, ReportKind::Other, false, Landing::Apply},  // printed is printed
        {Phase::Stopping, ReportKind::Other, true, Landing::Hold},    // lands only if Done
        {Phase::Ended, ReportKind::Other, false, Landing::Drop},
        {Phase::Ended, ReportKind::Other, true, Landing::Apply},  // posted before its end
        {Phase::LetGo, ReportKind::Other, true, Landing::Drop},
        {Phase::LetGo, ReportKind::Status, false, Landing::Drop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase) * 100 + static_cast<int>(c.kind) * 10 + c.posted);
        Job job(1);
        job.begin();
        if (c.phase == Phase::Stopping)
            job.request_stop();
        if (c.phase == Phase::Ended)
            job.finish(JobOutcome::done());
        const Job* followed = c.phase == Phase::LetGo ? nullptr : &job;
        EXPECT_EQ(report_landing(followed, c.kind, c.posted), c.landing);
    }
}

// A tab's slot: a new job replaces the current one at once, even while the old one is still
// winding down, and the old one is no longer followed; a job stopped before any worker took it
// up never runs.
TEST(JobQueue, ReplacingTheCurrentJobLetsGoOfItAndStartsTheNewOneAtOnce) {
    SlowToStop slow;
    JobQueue queue(WorkerPool::shared(), JobQueue::Policy::ReplaceCurrent);
    const quint64 old_id = queue.add(QStringLiteral("old"), {}, slow.work());
    queue.start(1, {});
    const JobPtr old_job = queue.job(old_id);
    wait_until([&] { return old_job->state() == JobState::Running; });

    std::atomic<bool> ran{false};
    const quint64 new_id = queue.add(QStringLiteral("new"), {}, [&](const Job&, Reporter&) {
        ran = true;
        return JobOutcome::done();
    });
    EXPECT_EQ(old_job->state(), JobState::Stopping);
    EXPECT_EQ(queue.job(old_id), nullptr);  // let go of: its late reports drop
    queue.start(1, {});
    wait_until([&] { return ran.load(); });  // while the old one is still winding down
    EXPECT_EQ(old_job->state(), JobState::Stopping);
    slow.release = true;
    queue.wait();
    EXPECT_EQ(old_job->state(), JobState::Stopped);
    EXPECT_EQ(queue.job(new_id)->state(), JobState::Done);
    EXPECT_EQ(queue.entries().size(), 1u);

    // Stopped before its turn: the one who stopped it is told that no worker will end it.
    const quint64 never = queue.add(QStringLiteral("never"), {}, slow.work());
    EXPECT_TRUE(queue.job(never)->stop_before_start());
    EXPECT_FALSE(queue.job(never)->stop_before_start());
    queue.start(1, {});
    queue.wait();
    EXPECT_EQ(slow.running, 0);
    EXPECT_FALSE(queue.job(never)->started_at().isValid());
    EXPECT_EQ(queue.summary({never}).stopped, 1);
}

// The queue wraps every report: progress is kept on the job and told as an event, and a
// receiver that posts its reports gets them all, to ask the rule itself when it applies them.
TEST(JobQueue, ProgressIsAnEventAndAPostingReceiverDecidesForItself) {
    testing::RecordingReporter recorded;
    struct Posting final : Reporter {
        explicit Posting(Reporter& to) : to_(to) {}
        void log(const QString& m) override { to_.log(m); }
        void status(const QString& m, std::optional<double> p) override { to_.status(m, p); }
        void box(BoxKind k, const QString& t, const QString& m) override { to_.box(k, t, m); }
        bool posts() const override { return true; }
        Reporter& to_;
    } to(recorded);
    JobQueue queue;
    quint64 id = 0;
    id = queue.add({}, {}, [&](const Job&, Reporter& r) {
        r.status(QStringLiteral("half"), 50.0);
        queue.stop(id);
        r.status(QStringLiteral("after the stop"), 60.0);
        return JobOutcome::done();
    });
    std::atomic<int> progressed{0};
    JobQueue::Events events;
    events.progressed = [&](const JobQueue::Entry&) { ++progressed; };
    events.reporter = [&](const JobQueue::Entry&) -> Reporter& { return to; };
    queue.start(1, events);
    queue.wait();
    EXPECT_EQ(progressed, 2);
    EXPECT_EQ(queue.job(id)->progress(), 60.0);
    EXPECT_EQ(recorded.statuses(),
              (QStringList{QStringLiteral("half"), QStringLiteral("after the stop")}));
}

TEST(WorkerPool, AJobWaitsForItsMemoryUntilOthersLetGoOrItIsStopped) {
    WorkerPool pool(2, 100);
    CancelToken never;
    auto first = pool.hold(80, never);
    std::atomic<bool> second_held{false};
    std::thread second([&] {
        const auto held = pool.hold(50, never);
        second_held = true;
    });
    CancelToken stop;
    std::thread third([&] { EXPECT_THROW(pool.hold(50, stop), Cancelled); });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second_held);  // 80 + 50 would pass the budget
    stop.cancel();
    third.join();
    first.reset();
    second.join();
    EXPECT_TRUE(second_held);
    EXPECT_EQ(pool.memory_in_use(), 0);
    EXPECT_NE(pool.hold(500, never), nullptr);  // alone, even more than the budget
}

// Many jobs side by side, each asking for helpers the way a video asks for pairs in flight:
// the pool's threads are all the process gets, and a job whose helpers are refused does the
// work itself rather than wait for a worker that may never come free.
TEST(WorkerPool, OneProcessNeverHoldsMoreWorkersThanThePoolWhateverItIsAsked) {
    const int before = live_threads();
    WorkerPool pool(3, qint64{1} << 30);
    std::atomic<int> peak_threads{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {  // the sampler itself is one thread more
        while (sampling) {
            peak_threads = std::max(peak_threads.load(), live_threads() - before - 1);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::atomic<int> pieces{0};
    JobQueue queue(pool);
    for (int i = 0; i < 8; ++i) {
        queue.add(QString::number(i), {}, [&pool, &pieces](const Job&, Reporter&) {
            std::vector<std::shared_ptr<std::atomic<bool>>> helped;
            for (int k = 0; k < 6; ++k) {
                auto done = std::make_shared<std::atomic<bool>>(false);
                const auto piece = [&pieces, done] {
                    std::this_thread::sleep_for(5ms);
                    ++pieces;
                    *done = true;
                };
                if (pool.try_start(piece, 1 << 20))
                    helped.push_back(done);
                else
                    piece();
            }
            for (const auto& done : helped)
                while (!*done)
                    std::this_thread::sleep_for(1ms);
            return JobOutcome::done();
        });
    }
    queue.start(16, {});  // asks for more than the pool has
    queue.wait();
    sampling = false;
    sampler.join();
    EXPECT_EQ(pieces, 8 * 6);
    EXPECT_EQ(queue.summary().done, 8);
    EXPECT_LE(pool.peak_running(), 3);
    EXPECT_LE(peak_threads, 3);
    EXPECT_GE(peak_threads, 1);
}

// Real videos: several at once on the shared pool, with their pairs in flight on the same
// workers, all end with every frame, and the workers never outnumber the pool.
TEST(WorkerPool, VideosSideBySideShareTheWorkersWithTheirPairs) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    testing::ScratchDir dir;
    const QString clip = testing::make_test_clip(dir, QStringLiteral("clip.mp4"), 96, 64, 25, 9);
    WorkerPool& pool = WorkerPool::shared();
    JobQueue queue(pool);
    std::vector<quint64> ids;
    for (int i = 0; i < pool.size() + 2; ++i) {
        const QString output = dir.file(QStringLiteral("out%1.mp4").arg(i));
        ids.push_back(queue.add(clip, output, [clip, output](const Job& job, Reporter& r) {
            VideoJobSettings settings;
            settings.input_path = clip;
            settings.output_path = output;
            settings.interpolation_factor = 4;
            settings.enhancement_level = 0;
            return process_video(settings, r, job.cancel_token());
        }));
    }
    queue.start(pool.size() + 2, {});
    queue.wait();
    for (const quint64 id : ids) {
        EXPECT_EQ(queue.job(id)->state(), JobState::Done) << queue.job(id)->reason().toStdString();
        EXPECT_EQ(queue.job(id)->frames(), 8 * 4 + 1);
    }
    EXPECT_LE(pool.peak_running(), pool.size());
}

}  // namespace
}  // namespace corvanta
