// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/platform/temp_files.h"

namespace corvanta::cli {

// Exit codes shared by every command; a signal that stopped the run gives 128 + its number.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A command line we cannot act on: the text goes to standard error and the exit code is 2.
struct UsageError {
    QString text;
};

// What a command tells the runner about itself; the runner does the rest (inputs, names,
// the queue, what is printed).
struct Command {
    QStringList extensions;  // lower case, with the dot: what a folder contributes
    // Whether a name's stem is already one of this command's outputs, so that a run over its
    // own output folder does not take its results for inputs.
    std::function<bool(const QString& stem)> is_output;
    // The default name's ending after the stem ("_x2", "_enhanced"), and the output's
    // extension with its dot for an input.
    QString suffix;
    std::function<QString(const QString& input)> extension;
    // The value of {factor} and {fps} in a --name template, for an input.
    std::function<QString(const QString& input, const QString& field)> field;
    // Runs one file; `single` is the form with an explicit output. The output's folder exists.
    // `existing` says what the rename at the end does to a file found at the output then: one
    // that appeared while the job ran is kept unless --overwrite was given.
    std::function<JobOutcome(const QString& input, const QString& output, bool single,
                             Existing existing, Reporter& reporter, const CancelToken& cancel)>
        run;
    // All the inputs make the one output given with -o (a join's parts): one job, run once.
    bool many_to_one = false;
};

// Each command reads its own options (throwing UsageError) into what it runs.
Command video_command(const QCommandLineParser& options);
Command image_command(const QCommandLineParser& options);
Command convert_command(const QCommandLineParser& options);
Command join_command(const QCommandLineParser& options);

// INPUT -o OUTPUT, or the two paths INPUT OUTPUT without options that ask for a batch.
bool is_single_form(const QCommandLineParser& options);

// Takes the inputs, names the outputs, runs them on one job queue and says how each ended;
// returns the exit code. Throws UsageError for the common options.
int run_command(const QCommandLineParser& options, const Command& command);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT stop whatever run_command is running; installed by main.
void install_stop_signals();

// An integer option within [low, high]; UsageError with `what` otherwise.
int int_option(const QCommandLineParser& options, const QString& name, int fallback, int low,
               int high, const QString& what);

}  // namespace corvanta::cli
