// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/cli.h"
#include "engine/platform/batch_inputs.h"
#include "engine/platform/files.h"
#include "engine/core/job_queue.h"
#include "engine/platform/paths.h"
#include "engine/platform/stop_signals.h"
#include "engine/platform/leftovers.h"

namespace corvanta::cli {

namespace {

// Plans and runs a command over one file or a batch, and reports the results as text or JSON.
// run_command pairs each input with an output, adds one job per pair to the queue, refuses the
// unsuitable ones, and only then starts the workers. The queue's callbacks turn a job's id into an
// index that items, jobs and reporters share, and output from the workers meets in one Console
// under its lock. A stop signal reaches the queue through running_queue, which is guarded by
// running_mutex and set just for the time the queue may run. Bad options throw UsageError; job
// results become the exit code.
constexpr int kMaxJobs = 16;

// Every line goes through here, from whichever job's worker: whole lines, and one rewritten
// progress line on standard error for a person watching. A closed standard output or error
// only loses the text (SIGPIPE is ignored), never the job.
class Console {
public:
    Console(bool json, bool quiet) : json_(json), quiet_(quiet) {}
    // Wipes a progress line still on screen, so the shell prompt starts on a clean line. It takes
    // no lock, so no worker may still be writing when the console goes.
    ~Console() {
        if (progress_open_)
            std::fputs("\r\033[K", stderr);
    }
    // Said to a person: left out by --quiet and --json.
    void say(const QString& text) {
        if (!quiet_ && !json_)
            write(stdout, text);
    }
    // Errors go to standard error whatever the options.
    void error(const QString& text) { write(stderr, text); }
    // Compact JSON has no line breaks, so each event is exactly one line for a program reading the
    // stream. --quiet does not silence events.
    void event(const QJsonObject& object) {
        if (json_)
            write(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    // Ends without a newline: the carriage return and the erase code let the next progress text
    // overwrite this one.
    void progress(const QString& text) {
        if (tty_ && !quiet_ && !json_)
            write(stderr, "\r\033[K" + shown_path(text).toUtf8(), true);
    }

private:
    // A name's bytes that are no UTF-8 are shown as \xHH: written as they are they would
    // garble the terminal, and as text they would be lost.
    void write(FILE* to, const QString& text) {
        write(to, shown_path(text).toUtf8() + '\n', false);
    }
    // The lock covers erasing, writing and flushing together, so lines from two workers cannot
    // mix.
    void write(FILE* to, const QByteArray& bytes, bool progress) {
        const std::lock_guard lock(mutex_);
        // An ordinary line first clears the progress line, even when it goes to standard output,
        // because both streams often share one terminal. A progress line brings its own erase
        // code.
        if (progress_open_ && !progress)
            std::fputs("\r\033[K", stderr);
        progress_open_ = progress;
        std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), to);
        // Standard output is fully buffered when it is a pipe; without the flush a program reading
        // the events would get them late and in bulk.
        std::fflush(to);
    }
    std::mutex mutex_;
    const bool json_, quiet_;
    // Looks at standard error alone, so progress still shows when standard output is redirected to
    // a file.
    const bool tty_ = isatty(STDERR_FILENO) != 0;
    bool progress_open_ = false;
};

// One job's reports: in the form with an explicit output its log and boxes are the run's
// whole story, as ever; in a batch each file says only how it ended, its log lines printed
// with --verbose and marked with its name, since several files may be talking at once.
class FileReporter final : public Reporter {
public:
    FileReporter(Console& console, QJsonObject job, QString tag, bool single, bool verbose)
        : console_(console),
          job_(std::move(job)),
          tag_(std::move(tag)),
          single_(single),
          verbose_(verbose) {}
    void log(const QString& message) override {
        if (single_)
            console_.say(message);
        else if (verbose_)
            console_.say(QStringLiteral("[%1] %2").arg(tag_, message));
    }
    // The terminal line is rewritten at every call, while JSON events are thinned out below.
    void status(const QString& message, std::optional<double> progress) override {
        console_.progress(
            progress ? QStringLiteral("%1 %2 [%3%]").arg(tag_, message).arg(*progress, 0, 'f', 0)
                     : tag_ + u' ' + message);
        // Sends an event only when the whole percent changes: 41.2 followed by 41.9 gives one
        // event, and 42.0 gives the next. Starting from -1 lets 0 percent through.
        if (progress && static_cast<int>(*progress) != last_percent_) {
            last_percent_ = static_cast<int>(*progress);
            // job_ already carries the id, input and output; a copy is extended so that the
            // original stays clean for the next event.
            QJsonObject event = job_;
            event[QStringLiteral("event")] = QStringLiteral("progress");
            // Keeps one decimal: 41.26 becomes 412.6, rounds to 413 and is sent as 41.3.
            event[QStringLiteral("progress")] = std::round(*progress * 10.0) / 10.0;
            event[QStringLiteral("status")] = message;
            console_.event(event);
        }
    }
    // A batch drops boxes because ended() prints a line for each file anyway. In the single form
    // an error box goes to standard error, so it shows even with --quiet.
    void box(BoxKind kind, const QString& title, const QString& message) override {
        if (!single_)
            return;
        if (kind == BoxKind::Error)
            console_.error(title + QStringLiteral(": ") + message);
        else
            console_.say(title + QStringLiteral(": ") + message);
    }
    // The raw lines behind a Chinese cause (ffmpeg's, OpenCV's), with --verbose only.
    void detail(const QString& raw) override {
        if (!verbose_)
            return;
        // Split so that every raw line gets its own mark; in a batch, lines from other files may
        // land between them.
        for (const QString& line : raw.split(u'\n', Qt::SkipEmptyParts))
            console_.say(single_ ? QStringLiteral("  | ") + line
                                 : QStringLiteral("[%1]   | %2").arg(tag_, line));
    }

private:
    Console& console_;
    const QJsonObject job_;
    const QString tag_;
    const bool single_, verbose_;
    int last_percent_ = -1;
};

// How long a stop signal waits for the job to end before the program ends without it.
constexpr int kStopGraceSeconds = 10;

// The queue a stop signal stops.
std::mutex running_mutex;
// Points at a queue on run_command's stack, so it must be null again before that queue is
// destroyed. Read and write it only with running_mutex held.
JobQueue* running_queue = nullptr;

// Reads the whole list before any file is handled; "-" means standard input. Without --null each
// line is trimmed, which also removes the carriage return of a Windows list, so a name with spaces
// at either end needs --null. Empty entries are dropped: "a.mp4\r\nb.mp4\n" splits into three
// pieces and gives two paths.
QStringList read_paths(const QString& list, bool nul) {
    QFile file;
    const bool opened = list == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                    : open_file(file, list, QIODevice::ReadOnly);
    if (!opened)
        throw UsageError{QStringLiteral("无法读取 --files-from: %1").arg(list)};
    QStringList paths;
    for (const QByteArray& line : file.readAll().split(nul ? '\0' : '\n')) {
        const QString path = path_from_bytes(nul ? line : line.trimmed());
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

}  // namespace

void install_stop_signals() {
    corvanta::install_stop_signals([](int signal) {
        {
            const std::lock_guard lock(running_mutex);
            if (running_queue)
                running_queue->stop_all(true);
        }
        // A job looks at the stop between frames; one stuck inside a library call (an encoder
        // that stopped taking frames) would hold the program for ever. After a grace period the
        // program ends all the same, with this run's unfinished files removed; the outputs the
        // user had are untouched, since nothing was put in place.
        std::thread([signal] {
            std::this_thread::sleep_for(std::chrono::seconds(kStopGraceSeconds));
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("⏹️ 任务 %1 秒内没有停下, 强行结束")
                             .arg(kStopGraceSeconds)
                             .toLocal8Bit()
                             .constData());
            close_this_run();
            std::_Exit(128 + signal);
        }).detach();
    });
}

// The fallback is returned without a range check. Text that is empty, fractional or too large for
// an int fails toInt and gets the same message as a value out of range, so --jobs 0 and --jobs 17
// are refused alike. The message begins with `what` directly, which is why option names are passed
// with a trailing space.
int int_option(const QCommandLineParser& options, const QString& name, int fallback, int low,
               int high, const QString& what) {
    if (!options.isSet(name))
        return fallback;
    bool ok = false;
    const int value = options.value(name).toInt(&ok);
    if (!ok || value < low || value > high)
        throw UsageError{QStringLiteral("%1应为 %2 到 %3 之间的整数: %4")
                             .arg(what)
                             .arg(low)
                             .arg(high)
                             .arg(options.value(name))};
    return value;
}

// Two bare paths mean input and output, not two inputs: "a.mp4 b.mp4" is single, while the same
// with --out-dir is a batch of two. One path without -o is a batch of one.
bool is_single_form(const QCommandLineParser& options) {
    const auto set = [&](const char* name) { return options.isSet(QString::fromLatin1(name)); };
    return set("output") || (options.positionalArguments().size() == 2 && !set("out-dir") &&
                             !set("name") && !set("files-from") && !set("recursive"));
}

int run_command(const QCommandLineParser& options, const Command& command) {
    QElapsedTimer clock;
    clock.start();
    const auto set = [&](const char* name) { return options.isSet(QString::fromLatin1(name)); };
    const QString output = options.value(QStringLiteral("output"));
    const QString out_dir = options.value(QStringLiteral("out-dir"));
    const int at_once =
        int_option(options, QStringLiteral("jobs"), 1, 1, kMaxJobs, QStringLiteral("--jobs "));
    QStringList paths = options.positionalArguments();
    if (set("files-from"))
        paths << read_paths(options.value(QStringLiteral("files-from")), set("null"));
    if (paths.isEmpty())
        throw UsageError{QStringLiteral("需要输入路径")};
    if (command.many_to_one && (!set("output") || set("out-dir") || set("name")))
        throw UsageError{QStringLiteral("需要 -o 输出文件, 且不与 --out-dir、--name 同用")};
    if (set("output") && !command.many_to_one &&
        (paths.size() != 1 || set("out-dir") || set("name")))
        throw UsageError{QStringLiteral("-o 只用于单个输入, 且不与 --out-dir、--name 同用")};
    if (set("out-dir") && out_dir.isEmpty())
        throw UsageError{QStringLiteral("--out-dir 需要一个文件夹")};

    Console console(set("json"), set("quiet"));
    const bool single = command.many_to_one || is_single_form(options);
    struct Planned {
        QString input, output;
    };
    std::vector<Planned> items;
    if (single)
        items.push_back({paths[0], set("output") ? output : paths[1]});
    QStringList empty;
    const QString name = options.value(QStringLiteral("name"));
    // With a template of their own, earlier results are the user's to tell apart.
    const InputRules rules{command.extensions, name.isEmpty() ? command.is_output : nullptr,
                           set("recursive")};
    for (const FoundInput& input :
         single ? std::vector<FoundInput>() : find_inputs(paths, rules, &empty)) {
        const auto field = [&](const QString& key) { return command.field(input.path, key); };
        items.push_back(
            {input.path, output_path(input, out_dir,
                                     output_name(input.path, name, command.suffix,
                                                 command.extension(input.path), field))});
    }
    for (const QString& folder : empty)
        console.error(
            QStringLiteral("⚠️ 文件夹中没有可处理的文件: %1").arg(folder));

    JobQueue queue;
    std::vector<JobPtr> jobs;
    const auto total = static_cast<int>(items.size());
    const auto tag = [&](size_t i) {
        return single ? file_name(items[i].input)
                      : QStringLiteral("[%1/%2] %3")
                            .arg(i + 1)
                            .arg(total)
                            .arg(file_name(items[i].input));
    };
    const auto describe = [&](size_t i, const char* event) {
        return QJsonObject{{QStringLiteral("event"), QString::fromLatin1(event)},
                           {QStringLiteral("id"), static_cast<qint64>(jobs[i]->id())},
                           {QStringLiteral("input"), items[i].input},
                           {QStringLiteral("output"), items[i].output}};
    };
    // How a job ended, once: its line (or its JSON object).
    const auto ended = [&](size_t i) {
        const Job& job = *jobs[i];
        QJsonObject event = describe(i, "ended");
        event[QStringLiteral("state")] = job_state_name(job.state());
        event[QStringLiteral("frames")] = job.frames();
        event[QStringLiteral("seconds")] = job.seconds();
        event[QStringLiteral("error")] = job.reason();
        console.event(event);
        if (job.state() == JobState::Failed)
            console.error(JobQueue::end_line(tag(i), job, items[i].output));
        else
            console.say(JobQueue::end_line(tag(i), job, items[i].output));
    };

    std::vector<std::unique_ptr<FileReporter>> reporters;
    const bool overwrite = set("overwrite");
    const auto work = [&command, single, overwrite](const QString& input, const QString& out) {
        return [&command, single, overwrite, input, out](const Job& job, Reporter& reporter) {
            if (const JobOutcome turn = check_at_turn(out, overwrite || single); !turn.is_done())
                return turn;
            if (!single && !make_folders(folder_part(out)))
                return JobOutcome::failed(QStringLiteral("无法创建输出文件夹: %1").arg(out));
            return command.run(input, out, single, overwrite ? Existing::Replace : Existing::Keep,
                               reporter, job.cancel_token());
        };
    };
    // Decided before anything runs, so that two files of one run never race for one name.
    std::set<QString> claimed;
    for (size_t i = 0; i < items.size(); ++i) {
        const QString input = items[i].input;
        const QString out = items[i].output;
        jobs.push_back(queue.job(queue.add(input, out, work(input, out))));
        reporters.push_back(std::make_unique<FileReporter>(console, describe(i, "progress"), tag(i),
                                                           single, set("verbose")));
        if (const JobOutcome refused = check_before_start(input, out, claimed, overwrite, single);
            !refused.is_done()) {
            jobs[i]->finish(refused);
            ended(i);
        } else if (set("dry-run")) {
            console.event(describe(i, "planned"));
            console.say(QStringLiteral("%1 → %2").arg(tag(i), out));
        }
    }
    if (!set("dry-run")) {
        if (set("out-dir") && !make_folders(out_dir))
            throw UsageError{QStringLiteral("无法创建输出文件夹: %1").arg(out_dir)};
        // What a copy of us that was killed left behind goes before we make anything new.
        remove_leftovers();
        const auto index = [&](const JobQueue::Entry& e) {
            return static_cast<size_t>(e.job->id() - jobs.front()->id());
        };
        JobQueue::Events events;
        events.started = [&](const JobQueue::Entry& e) {
            console.event(describe(index(e), "started"));
        };
        events.ended = [&](const JobQueue::Entry& e) { ended(index(e)); };
        events.reporter = [&](const JobQueue::Entry& e) -> Reporter& {
            return *reporters[index(e)];
        };
        {
            const std::lock_guard lock(running_mutex);
            running_queue = &queue;
            if (stop_signal() == 0)
                queue.start(at_once, events);
        }
        queue.wait();
        const std::lock_guard lock(running_mutex);
        running_queue = nullptr;
    }
    for (size_t i = 0; i < jobs.size() && !set("dry-run"); ++i)
        if (jobs[i]->state() == JobState::Stopped && !jobs[i]->started_at().isValid())
            ended(i);  // never got its turn

    const JobQueue::Summary sum = queue.summary();
    console.event({{QStringLiteral("event"), QStringLiteral("summary")},
                   {QStringLiteral("total"), sum.total},
                   {QStringLiteral("done"), sum.done},
                   {QStringLiteral("failed"), sum.failed},
                   {QStringLiteral("skipped"), sum.skipped},
                   {QStringLiteral("stopped"), sum.stopped},
                   {QStringLiteral("planned"), sum.queued},
                   {QStringLiteral("seconds"), static_cast<double>(clock.elapsed()) / 1000.0}});
    if (set("dry-run"))
        console.say(QStringLiteral("📋 共 %1 个文件: 将处理 %2, 失败 %3, 跳过 %4")
                        .arg(sum.total)
                        .arg(sum.queued)
                        .arg(sum.failed)
                        .arg(sum.skipped));
    else if (!single)
        console.say(JobQueue::summary_line(sum, static_cast<double>(clock.elapsed()) / 1000.0));
    // A job that was past its point of no return when the signal came is done, its file in
    // place: the run says so with 0, never with the signal's code as well. Only a run that
    // really left something unfinished ends as stopped.
    if (stop_signal() != 0 && (sum.stopped > 0 || sum.queued > 0))
        return 128 + stop_signal();
    return sum.failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace corvanta::cli
