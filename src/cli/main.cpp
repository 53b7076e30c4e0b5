#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>

#include "cli/cli.h"
#include "corvanta_version.h"
#include "engine/media/leftovers.h"
#include "engine/media/video_file.h"

namespace corvanta::cli {

namespace {
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}
bool progress_line_open = false;

void end_progress_line() {
    if (progress_line_open) {
        err() << "\n";
        err().flush();
        progress_line_open = false;
    }
}

void on_interrupt(int) {
    cli_job().request_stop();
}

const char* const kUsage =
    "用法:\n"
    "  corvanta-cli video INPUT OUTPUT [--factor 2|4|8|14 | --fps RATE | --slowmo K] [--level 0-3] "
    "[--method optical|linear]\n"
    "  corvanta-cli image INPUT OUTPUT [--level 0-4]\n"
    "  corvanta-cli convert INPUT OUTPUT [--quality low|medium|high]\n"
    "批量 (多个文件或文件夹, 输出命名同窗口: <名称>_enhanced / <名称>_converted):\n"
    "  corvanta-cli video|image|convert INPUT... [--out-dir DIR] [--overwrite] [--jobs N] "
    "[--verbose] [选项]\n"
    "  corvanta-cli convert INPUT... --to EXT   目标格式 (默认保持原扩展名)\n"
    "  corvanta-cli --version\n";
}  // namespace

Job& cli_job() {
    static Job job(1);
    return job;
}

void ConsoleReporter::log(const QString& message) {
    end_progress_line();
    out() << message << "\n";
    out().flush();
}

void ConsoleReporter::status(const QString& message, std::optional<double> progress) {
    if (!isatty(STDERR_FILENO))
        return;  // progress is for people watching, not for pipes
    err() << "\r\033[K" << message;
    if (progress)
        err() << QStringLiteral(" [%1%]").arg(*progress, 0, 'f', 0);
    err().flush();
    progress_line_open = true;
}

void ConsoleReporter::box(BoxKind kind, const QString& title, const QString& message) {
    end_progress_line();
    if (kind == BoxKind::Error) {
        err() << title << ": " << message << "\n";
        err().flush();
    } else {
        out() << title << ": " << message << "\n";
        out().flush();
    }
}

int exit_code_for(const JobOutcome& outcome) {
    switch (cli_job().finish(outcome)) {
        case JobState::Done:
        case JobState::Skipped:  // the user's file was kept, as the batch promised
            return kExitOk;
        case JobState::Stopped:
            return kExitStopped;
        default:
            return kExitFailed;
    }
}

}  // namespace corvanta::cli

int main(int argc, char** argv) {
    using namespace corvanta;
    using namespace corvanta::cli;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvanta-cli %s\n", corvanta::kVersion);
        return kExitOk;
    }
    QCoreApplication app(argc, argv);
    quiet_media_library_logs();
    cli_job();  // made before the handler can run
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);

    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == QStringLiteral("--help") ||
        args.first() == QStringLiteral("-h")) {
        QTextStream(stdout) << kUsage;
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    const QString command = args.takeFirst();
    // What a copy of us that was killed left behind goes before we make anything new.
    remove_leftovers();
    ConsoleReporter reporter;
    int code = kExitUsage;
    if (command == QStringLiteral("video")) {
        code = run_video_command(args, reporter);
    } else if (command == QStringLiteral("image")) {
        code = run_image_command(args, reporter);
    } else if (command == QStringLiteral("convert")) {
        code = run_convert_command(args, reporter);
    } else {
        QTextStream(stderr) << "未知命令: " << command << "\n" << kUsage;
    }
    end_progress_line();
    return code;
}
