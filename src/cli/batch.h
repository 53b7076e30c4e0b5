#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta::cli {

// The options every command takes for a batch of files.
struct BatchOptions {
    QString out_dir;         // empty: each output beside its input
    bool overwrite = false;  // replace outputs that already exist
    int jobs = 1;            // files worked on side by side
    bool verbose = false;    // each file's own log lines, marked with its name
};

// Takes the batch options out of `args`, leaving the command's own; returns a usage error text
// or an empty string.
QString take_batch_options(QStringList& args, BatchOptions& options);

// Whether these paths and options ask for a batch rather than the one-file "INPUT OUTPUT" form,
// which stays as it always was: exactly two paths and no output folder.
bool is_batch(const QStringList& paths, const BatchOptions& options);

// What a command tells the batch about itself.
struct BatchCommand {
    QStringList extensions;  // lower case, with the dot: what a folder contributes
    QString suffix;          // "_enhanced", "_converted": the window's output names
    // The output's extension for an input, with its dot ("" keeps the input's).
    std::function<QString(const QString& input)> output_extension;
    // Runs one file; the output's folder exists and the output is free (or may be replaced).
    std::function<JobOutcome(const QString& input, const QString& output, Reporter& reporter,
                             const CancelToken& cancel)>
        run;
};

// Expands folders, names the outputs, skips those that exist, runs the rest (up to
// options.jobs at a time), prints one line per file and a summary, and returns the exit code:
// 0 when nothing failed, 1 when a file failed, 130 when Ctrl-C stopped it.
int run_batch(const QStringList& paths, const BatchOptions& options, const BatchCommand& command);

}  // namespace corvanta::cli
