// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "cli/cli.h"
#include "cli/manual.h"
#include "corvanta_version.h"
#include "engine/platform/paths.h"
#include "engine/media/video_file.h"

namespace {

// Turns the raw arguments into a Command and returns what run_command makes of it as the exit
// code. The version, the general help and an unknown command are answered before a parser exists;
// after that the options come from the CommandDoc that was found. A UsageError from the parsing,
// from a command's builder or from the runner ends in the one catch, which prints it with a hint
// and returns 2.
void print(FILE* to, const QString& text) {
    const QByteArray bytes = corvanta::shown_path(text).toUtf8();
    std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvanta::cli;
    // Answered before the application object is made. Only a lone --version counts; with more
    // arguments it is looked up as a command.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvanta-cli %s\n", corvanta::kVersion);
        return kExitOk;
    }
    QCoreApplication app(argc, argv);
    corvanta::quiet_media_library_logs();
    // Installed ahead of the queue: a signal that comes earlier finds none to stop, and
    // run_command then sees stop_signal() and does not start one.
    install_stop_signals();

    // From the bytes as they came: Qt's own list would lose what is not UTF-8 in a name.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << corvanta::path_from_bytes(QByteArray(argv[i]));
    // value(0) is empty when there are no arguments; no command has that name, so a bare call
    // prints the help to standard error and returns 2.
    const QString first = args.value(0);
    if (first == QStringLiteral("--help") || first == QStringLiteral("-h")) {
        print(stdout, main_help());
        return kExitOk;
    }
    const CommandDoc* doc = find_command(first);
    if (!doc) {
        print(stderr, (first.isEmpty() ? QString() : QStringLiteral("未知命令: %1\n").arg(first)) +
                          main_help());
        return kExitUsage;
    }
    // "--range START END": the parser takes one value an option, so the two go as one.
    for (qsizetype i = 1; i + 2 < args.size(); ++i) {
        // "--range", "10", "20" becomes "--range", "10 20". The loop's bound requires two elements
        // after the option, and the size is read again on each pass because the list shrinks.
        if (args[i] == QStringLiteral("--range")) {
            args[i + 1] += u' ' + args[i + 2];
            args.removeAt(i + 2);
        }
    }
    QCommandLineParser options;
    add_options(options, *doc);
    // Replaced, not prepended: this takes the command's name out of the positional arguments,
    // where is_single_form counts exactly two paths.
    args[0] = QStringLiteral("corvanta-cli ") + first;  // the parser skips the program's name
    try {
        // parse() reports a failure by returning false, which leaves the message and the exit code
        // to the catch below. The list of unknown names is empty for other errors, such as an
        // option without its value.
        if (!options.parse(args)) {
            const QStringList unknown = options.unknownOptionNames();
            throw UsageError{unknown.isEmpty()
                                 ? QStringLiteral("参数有误: %1").arg(options.errorText())
                                 : QStringLiteral("未知选项: %1").arg(unknown.join(u' '))};
        }
        if (options.isSet(QStringLiteral("help"))) {
            print(stdout, command_help(*doc));
            return kExitOk;
        }
        // The last branch takes whatever is left, which is "convert" because find_command let only
        // listed names through. A command added to the table needs a branch here too, or it would
        // run as a conversion.
        const Command command = first == QStringLiteral("video")   ? video_command(options)
                                : first == QStringLiteral("image") ? image_command(options)
                                : first == QStringLiteral("join")  ? join_command(options)
                                                                   : convert_command(options);
        return run_command(options, command);
    } catch (const UsageError& error) {
        print(stderr,
              QStringLiteral("%1\n用 corvanta-cli %2 --help 查看用法\n").arg(error.text, first));
        return kExitUsage;
    }
}
