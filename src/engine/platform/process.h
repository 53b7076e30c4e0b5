// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"

namespace corvanta {

// Runs an external program with an argument vector (never through a shell), captures its
// output, and ends it on a time-out or when the job is cancelled.
struct ProcessOptions {
    // Zero means no limit.
    std::chrono::milliseconds timeout{0};
    // When set, the time-out counts from the program's last output instead of its start, so a
    // long run that keeps reporting progress is never cut off, but a stalled one is.
    bool timeout_is_stall = false;
    const CancelToken* cancel = nullptr;
    // Called on the calling thread with each complete line of standard output, as it arrives.
    std::function<void(const QString& line)> on_stdout_line;
};

struct ProcessResult {
    enum class Status {
        Finished,       // ran to its end; see exit_code
        NotFound,       // no file of that name on the search path
        FailedToStart,  // found but could not be run; see error
        TimedOut,       // killed after the time-out
        Cancelled,      // killed because the job was stopped
    };
    Status status = Status::NotFound;
    int exit_code = -1;  // -1 when the program crashed or never finished
    QString std_out;
    QString std_err;
    QString error;  // why it could not start

    bool succeeded() const { return status == Status::Finished && exit_code == 0; }
};

// Looks `program` up on the search path (PATH is read at each call) unless it holds a
// separator. Returns the first existing file of that name, executable or not, so that a
// non-executable one is reported as FailedToStart rather than silently skipped.
QString find_program(const QString& program);

ProcessResult run_process(const QString& program, const QStringList& arguments,
                          const ProcessOptions& options = {});

// How a media path is handed to ffmpeg: as an absolute path behind the "file:" protocol, so a
// name that looks like an option ("-y.mp4") or another protocol ("pipe:1", "http://…") can
// only ever mean that local file.
QString ffmpeg_file_arg(const QString& path);

}  // namespace corvanta
