#pragma once

#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/job.h"
#include "engine/core/reporter.h"

namespace corvanta::cli {

// Prints log lines and boxes to standard output, failures to standard error, and progress on
// one rewritten line when standard error is a terminal.
class ConsoleReporter final : public Reporter {
public:
    void log(const QString& message) override;
    void status(const QString& message, std::optional<double> progress) override;
    void box(BoxKind kind, const QString& title, const QString& message) override;
    // Printed with --verbose only.
    void detail(const QString& raw) override;
    bool verbose = false;
};

// The command's one job: Ctrl-C (or SIGTERM) asks it to stop, its outcome decides the exit
// status. The handler is installed by main before any command runs.
Job& cli_job();
// Its stop request, as the engine polls it.
inline const CancelToken& interrupt_token() { return cli_job().cancel_token(); }

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

// Ends the command's job with its outcome and gives the exit status for the state it reached.
int exit_code_for(const JobOutcome& outcome);

// One function per command; each gets the arguments after its name.
int run_video_command(const QStringList& args, Reporter& reporter);
int run_image_command(const QStringList& args, Reporter& reporter);
int run_convert_command(const QStringList& args, Reporter& reporter);

}  // namespace corvanta::cli
