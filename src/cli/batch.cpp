#include "cli/batch.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include "cli/cli.h"
#include "engine/core/failure.h"
#include "engine/core/paths.h"

namespace corvanta::cli {

namespace {

constexpr int kMaxJobs = 16;

// Every line of a batch goes through here, from whichever file's thread: whole lines on
// standard output, and one rewritten progress line on standard error for a person watching.
class BatchConsole {
public:
    void line(const QString& text) {
        const std::lock_guard lock(mutex_);
        end_progress();
        out_ << text << "\n";
        out_.flush();
    }
    void progress(const QString& text) {
        if (!tty_)
            return;
        const std::lock_guard lock(mutex_);
        err_ << "\r\033[K" << text;
        err_.flush();
        progress_open_ = true;
    }
    ~BatchConsole() {
        const std::lock_guard lock(mutex_);
        end_progress();
    }
    BatchConsole() = default;
    BatchConsole(const BatchConsole&) = delete;
    BatchConsole& operator=(const BatchConsole&) = delete;

private:
    void end_progress() {
        if (progress_open_) {
            err_ << "\r\033[K";
            err_.flush();
            progress_open_ = false;
        }
    }
    std::mutex mutex_;
    QTextStream out_{stdout};
    QTextStream err_{stderr};
    const bool tty_ = isatty(STDERR_FILENO) != 0;
    bool progress_open_ = false;
};

// One file's reporter: its status feeds the progress line, its log lines are printed only when
// asked for (marked with the file's name, since several files may be talking at once), and its
// boxes are left out: the file's own result line says how it ended.
class FileReporter final : public Reporter {
public:
    FileReporter(BatchConsole& console, QString tag, bool verbose)
        : console_(console), tag_(std::move(tag)), verbose_(verbose) {}
    void log(const QString& message) override {
        if (verbose_)
            console_.line(QStringLiteral("[%1] %2").arg(tag_, message));
    }
    void status(const QString& message, std::optional<double> progress) override {
        QString text = QStringLiteral("%1 %2").arg(tag_, message);
        if (progress)
            text += QStringLiteral(" [%1%]").arg(*progress, 0, 'f', 0);
        console_.progress(text);
    }
    void box(BoxKind, const QString&, const QString&) override {}

private:
    BatchConsole& console_;
    QString tag_;
    bool verbose_;
};

enum class State { Pending, Skipped, Failed, Done, Stopped, NotStarted };

struct Item {
    QString input;
    QString output;
    State state = State::Pending;
    QString reason;  // why it failed or was skipped
};

QString exists_text(const QString& output) {
    return QStringLiteral("输出已存在 %1 (用 --overwrite 覆盖)").arg(output);
}

QString seconds_text(qint64 ms) {
    return QStringLiteral("%1 秒").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

// Folders stand for the files in them that the command takes, by name; a folder's files that
// are already this command's outputs are left out, so running a batch again on its own output
// folder does not work on its results.
QStringList expand(const QStringList& paths, const BatchCommand& command, BatchConsole& console) {
    QStringList inputs;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            inputs << path;
            continue;
        }
        const QDir folder(path);
        const QStringList names = folder.entryList(QDir::Files | QDir::Readable, QDir::Name);
        qsizetype taken = 0;
        for (const QString& name : names) {
            if (!command.extensions.contains(extension_of(name).toLower()) ||
                stem_of(name).endsWith(command.suffix))
                continue;
            inputs << folder.filePath(name);
            ++taken;
        }
        if (taken == 0)
            console.line(
                QStringLiteral("⚠️ 文件夹中没有可处理的文件: %1").arg(path));
    }
    // The same file named twice (directly and through its folder) is worked on once.
    QStringList unique;
    std::set<QString> seen;
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        const QString key = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        if (seen.insert(key).second)
            unique << input;
    }
    return unique;
}

QString output_for(const QString& input, const BatchOptions& options, const BatchCommand& command) {
    QString extension = command.output_extension ? command.output_extension(input) : QString();
    if (extension.isEmpty())
        extension = extension_of(input);
    if (options.out_dir.isEmpty())
        return sibling_path(input, command.suffix, extension);
    return QDir(options.out_dir).filePath(stem_of(input) + command.suffix + extension);
}

}  // namespace

QString take_batch_options(QStringList& args, BatchOptions& options) {
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--overwrite")) {
            options.overwrite = true;
        } else if (arg == QStringLiteral("--verbose")) {
            options.verbose = true;
        } else if (arg == QStringLiteral("--out-dir") || arg == QStringLiteral("--jobs")) {
            if (i + 1 >= args.size())
                return QStringLiteral("缺少参数值: %1").arg(arg);
            const QString value = args[++i];
            if (arg == QStringLiteral("--out-dir")) {
                if (value.isEmpty())
                    return QStringLiteral("--out-dir 需要一个文件夹");
                options.out_dir = value;
            } else {
                bool ok = false;
                options.jobs = value.toInt(&ok);
                if (!ok || options.jobs < 1 || options.jobs > kMaxJobs)
                    return QStringLiteral("--jobs 需要 1 到 %1 之间的整数: %2")
                        .arg(kMaxJobs)
                        .arg(value);
            }
        } else {
            rest << arg;
        }
    }
    args = rest;
    return {};
}

bool is_batch(const QStringList& paths, const BatchOptions& options) {
    return !options.out_dir.isEmpty() || paths.size() != 2;
}

int run_batch(const QStringList& paths, const BatchOptions& options, const BatchCommand& command) {
    QElapsedTimer batch_clock;
    batch_clock.start();
    BatchConsole console;

    if (!options.out_dir.isEmpty() && !QDir().mkpath(options.out_dir)) {
        const QString text = QStringLiteral("无法创建输出文件夹: %1").arg(options.out_dir);
        console.line(QStringLiteral("❌ ") + text);
        return exit_code_for(JobOutcome::failed(text));
    }

    std::vector<Item> items;
    for (const QString& input : expand(paths, command, console))
        items.push_back({input, output_for(input, options, command), State::Pending, {}});
    const auto total = static_cast<int>(items.size());
    const auto tag = [total](size_t i, const Item& item) {
        return QStringLiteral("[%1/%2] %3").arg(i + 1).arg(total).arg(file_name(item.input));
    };

    // Decided before anything runs, so that two files of one batch never race for one name and
    // a file is never taken for an output that a neighbour is about to write.
    std::set<QString> claimed;
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        const QFileInfo in(item.input);
        const QFileInfo out(item.output);
        if (!in.exists()) {
            item.state = State::Failed;
            item.reason = QStringLiteral("文件不存在");
        } else if (!claimed.insert(out.absoluteFilePath()).second) {
            item.state = State::Failed;
            item.reason = QStringLiteral("与同批的另一个文件输出同名: %1").arg(item.output);
        } else if (out.exists() && !options.overwrite) {
            item.state = State::Skipped;
            item.reason = exists_text(item.output);
        }
        if (item.state == State::Failed)
            console.line(QStringLiteral("❌ %1: %2").arg(tag(i, item), item.reason));
        if (item.state == State::Skipped)
            console.line(QStringLiteral("⏭️ %1: %2").arg(tag(i, item), item.reason));
    }

    const CancelToken& cancel = interrupt_token();
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < items.size(); i = next++) {
            Item& item = items[i];
            if (item.state != State::Pending)
                continue;
            if (cancel.cancelled()) {
                item.state = State::NotStarted;
                continue;
            }
            // Looked at again as the file's turn comes: with a long batch, something else may
            // have put a file there since the start.
            if (!options.overwrite && QFileInfo::exists(item.output)) {
                item.state = State::Skipped;
                console.line(
                    QStringLiteral("⏭️ %1: %2").arg(tag(i, item), exists_text(item.output)));
                continue;
            }
            QElapsedTimer clock;
            clock.start();
            FileReporter reporter(console, tag(i, item), options.verbose);
            JobOutcome outcome;
            try {
                outcome = command.run(item.input, item.output, reporter, cancel);
            } catch (...) {
                outcome = JobOutcome::failed(current_exception_text());
            }
            const QString time = seconds_text(clock.elapsed());
            if (outcome.is_done()) {
                item.state = State::Done;
                console.line(QStringLiteral("✅ %1 → %2 (%3)").arg(tag(i, item), item.output, time));
            } else if (outcome.is_skipped()) {
                // A file appeared at the output while this one ran; it was kept.
                item.state = State::Skipped;
                console.line(
                    QStringLiteral("⏭️ %1: %2 (%3)").arg(tag(i, item), outcome.error, time));
            } else if (outcome.is_stopped()) {
                item.state = State::Stopped;
                console.line(QStringLiteral("⏹️ %1: 已停止 (%2)").arg(tag(i, item), time));
            } else {
                item.state = State::Failed;
                console.line(
                    QStringLiteral("❌ %1: %2 (%3)").arg(tag(i, item), outcome.error, time));
            }
        }
    };
    const size_t workers = std::min(items.size(), static_cast<size_t>(options.jobs));
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back(work);
    }

    int done = 0, failed = 0, skipped = 0, stopped = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        switch (items[i].state) {
            case State::Done:
                ++done;
                break;
            case State::Failed:
                ++failed;
                break;
            case State::Skipped:
                ++skipped;
                break;
            case State::NotStarted:
                console.line(QStringLiteral("⏹️ %1: 未开始").arg(tag(i, items[i])));
                ++stopped;
                break;
            case State::Stopped:
            case State::Pending:
                ++stopped;
                break;
        }
    }
    console.line(QStringLiteral("📊 共 %1 个文件: 成功 %2, 失败 %3, 跳过 %4, 停止 %5, 用时 %6")
                     .arg(total)
                     .arg(done)
                     .arg(failed)
                     .arg(skipped)
                     .arg(stopped)
                     .arg(seconds_text(batch_clock.elapsed())));
    // The batch is the command's one job: stopped when Ctrl-C came, failed when a file failed.
    if (cancel.cancelled())
        return exit_code_for(JobOutcome::stopped());
    if (failed > 0)
        return exit_code_for(JobOutcome::failed(QStringLiteral("%1 个文件失败").arg(failed)));
    return exit_code_for(JobOutcome::done());
}

}  // namespace corvanta::cli
