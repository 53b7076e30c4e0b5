// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"
#include "engine/platform/media_extensions.h"
#include "engine/video/film_parts.h"

namespace corvanta::cli {

// Builds the Command that makes one film of many parts. many_to_one has the runner insist on -o
// and queue a single job, which it hands just the first path; the lambda therefore ignores that
// input and uses the full list of parts captured here.
Command join_command(const QCommandLineParser& options) {
    const QString source = options.value(QStringLiteral("source"));
    if (source.isEmpty())
        throw UsageError{QStringLiteral("join 需要 --source: 这些部分所来自的视频")};
    // The parts come from the positional arguments alone, so paths listed in a file would not
    // reach the join.
    if (options.isSet(QStringLiteral("files-from")))
        throw UsageError{QStringLiteral("join 的部分写在命令行上")};
    const QStringList parts = options.positionalArguments();

    Command command;
    command.many_to_one = true;
    command.extensions = video_extensions();
    // Placeholders: with many_to_one the output is the -o path, so the runner searches no folders
    // and builds no name.
    command.is_output = [](const QString&) { return false; };
    command.extension = [](const QString&) { return QString(); };
    command.field = [](const QString&, const QString&) { return QString(); };
    command.run = [parts, source](const QString&, const QString& output, bool, Existing existing,
                                  Reporter& reporter, const CancelToken& cancel) {
        JoinSettings settings;
        settings.parts = parts;
        settings.source = source;
        settings.output = output;
        settings.existing_output = existing;
        return join_film_parts(settings, reporter, cancel);
    };
    return command;
}

}  // namespace corvanta::cli
