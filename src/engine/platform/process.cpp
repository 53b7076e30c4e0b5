// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/process.h"

#include <atomic>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/platform/leftovers.h"

namespace corvanta {

QString find_program(const QString& program) {
    if (program.contains(u'/')) return QFileInfo::exists(program) ? program : QString();
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& dir : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QFileInfo candidate(QDir(dir), program);
        if (candidate.exists() && candidate.isFile()) return candidate.absoluteFilePath();
    }
    return {};
}

namespace {

// A program's arguments are text, and a name whose bytes are no UTF-8 cannot be written as
// text without becoming another name. Such a file reaches the program through a link with a
// plain name in this run's own folder, leading to its very bytes, for as long as it runs; what
// the program writes through the link lands in the file the user named.
class PlainLinks {
public:
    QStringList arguments(const QStringList& given) {
        QStringList args = given;
        for (QString& arg : args) {
            if (!arg.startsWith(QStringLiteral("file:")) || !has_undecodable_bytes(arg))
                continue;
            const QString path = arg.mid(5);
            if (!run_)
                run_ = this_run();
            if (!run_->valid())
                continue;
            static std::atomic<quint64> made{0};
            const QString ending = extension_of(path);
            const QString link = run_->path() + QStringLiteral("/name-%1").arg(++made) +
                                 (has_undecodable_bytes(ending) ? QString() : ending);
            if (::symlink(path_bytes(path).constData(), path_bytes(link).constData()) != 0)
                continue;
            links_ << link;
            arg = QStringLiteral("file:") + link;
        }
        return args;
    }
    ~PlainLinks() {
        for (const QString& link : links_)
            remove_file(link);
    }

private:
    std::shared_ptr<RunFolder> run_;
    QStringList links_;
};

// Asks the child to end, then insists: "q" is how ffmpeg is told to finish, terminate() and
// kill() follow for anything that does not listen.
void stop_child(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.write("q\n");
    process.closeWriteChannel();
    if (process.waitForFinished(300)) return;
    process.terminate();
    if (process.waitForFinished(700)) return;
    process.kill();
    process.waitForFinished(2000);
}

// Runs in the child between fork and exec. Its own process group keeps the terminal's Ctrl-C
// away from it: stopping it is our decision, made through the job's cancel, so that a merge cut
// short by the terminal can never look like a merge that failed on its own. The parent-death
// signal ends it with us even when we are killed outright (kill -9), so no ffmpeg runs on into
// the user's folder after we are gone. The signal follows the thread that started the child,
// which is the one waiting for it here.
void detach_and_tie_to_parent(pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // We may have died between the fork and the prctl; then nobody would send the signal.
    if (::getppid() != parent)
        ::_exit(127);
}

class LineSplitter {
public:
    explicit LineSplitter(const std::function<void(const QString&)>& sink) : sink_(sink) {}
    void feed(const QByteArray& bytes) {
        if (!sink_) return;
        pending_ += bytes;
        qsizetype start = 0;
        for (qsizetype nl = pending_.indexOf('\n'); nl >= 0; nl = pending_.indexOf('\n', start)) {
            QByteArray line = pending_.mid(start, nl - start);
            if (line.endsWith('\r')) line.chop(1);
            sink_(QString::fromLocal8Bit(line));
            start = nl + 1;
        }
        pending_.remove(0, start);
    }
    void flush() {
        if (sink_ && !pending_.isEmpty()) sink_(QString::fromLocal8Bit(pending_));
        pending_.clear();
    }

private:
    const std::function<void(const QString&)>& sink_;
    QByteArray pending_;
};

}  // namespace

ProcessResult run_process(const QString& program, const QStringList& arguments,
                          const ProcessOptions& options) {
    ProcessResult result;
    const QString resolved = find_program(program);
    if (resolved.isEmpty()) {
        result.status = ProcessResult::Status::NotFound;
        result.error = QStringLiteral("找不到程序: %1").arg(program);
        return result;
    }

    PlainLinks links;
    QProcess process;
    process.setProgram(resolved);
    process.setArguments(links.arguments(arguments));
    process.setChildProcessModifier([parent = ::getpid()] { detach_and_tie_to_parent(parent); });
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(10000)) {
        result.status = ProcessResult::Status::FailedToStart;
        result.error = process.errorString();
        return result;
    }

    QByteArray out;
    QByteArray err;
    LineSplitter lines(options.on_stdout_line);
    QElapsedTimer since_start;
    QElapsedTimer since_output;
    since_start.start();
    since_output.start();
    auto drain = [&] {
        const QByteArray new_out = process.readAllStandardOutput();
        const QByteArray new_err = process.readAllStandardError();
        if (!new_out.isEmpty() || !new_err.isEmpty()) since_output.restart();
        out += new_out;
        err += new_err;
        lines.feed(new_out);
    };

    const qint64 limit = options.timeout.count();
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        drain();
        if (process.state() == QProcess::NotRunning) break;
        if (options.cancel && options.cancel->cancelled()) {
            stop_child(process);
            result.status = ProcessResult::Status::Cancelled;
            break;
        }
        const qint64 waited = options.timeout_is_stall ? since_output.elapsed()
                                                       : since_start.elapsed();
        if (limit > 0 && waited >= limit) {
            process.kill();
            process.waitForFinished(2000);
            result.status = ProcessResult::Status::TimedOut;
            break;
        }
    }
    drain();
    lines.flush();
    result.std_out = QString::fromLocal8Bit(out);
    result.std_err = QString::fromLocal8Bit(err);
    if (result.status == ProcessResult::Status::NotFound) {  // not cancelled, not timed out
        result.status = ProcessResult::Status::Finished;
        result.exit_code =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return result;
}

QString ffmpeg_file_arg(const QString& path) {
    return QStringLiteral("file:") + absolute_path(path);
}

}  // namespace corvanta
