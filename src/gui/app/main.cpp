// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include "corvanta_version.h"
#include "engine/platform/paths.h"
#include "engine/platform/stop_signals.h"
#include "engine/platform/leftovers.h"
#include "engine/media/video_file.h"
#include "gui/app/corvanta.h"

namespace {

// Qt's own message for a missing display is a page of plug-in names; one line is enough.
bool have_display() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;  // the user chose a platform (offscreen, wayland, …)
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any display is needed, so a package check or a script can ask.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvanta %s\n", corvanta::kVersion);
        return EXIT_SUCCESS;
    }
    if (!have_display()) {
        std::fputs("Corvanta 需要图形显示环境 (没有找到 DISPLAY 或 WAYLAND_DISPLAY)。\n", stderr);
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    corvanta::quiet_media_library_logs();
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanta"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The window speaks Chinese whatever the system locale, so Qt's own texts (the file
    // dialog, the message boxes' buttons) must too; without the translation they stay English.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_texts);
    // What a copy of us that was killed left behind goes before we make anything new.
    corvanta::remove_leftovers();
    corvanta::MainWindow root;
    corvanta::Corvanta corvanta(&root);
    root.show();
    // "corvanta FILE…", as a file manager's "Open with" starts it. From the bytes as they came
    // (Qt has taken its own options out of argv): Qt's list would lose what is not UTF-8.
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << corvanta::path_from_bytes(QByteArray(argv[i]));
    corvanta.open_files(files);
    // A closed terminal, a logout or a plain `kill` ends the window as Ctrl+C ends the command
    // line: what runs is stopped without the question the close button asks (nobody is there
    // to answer it), and our hidden files go on the way out below.
    corvanta::install_stop_signals([&corvanta](int) {
        QMetaObject::invokeMethod(
            qApp,
            [&corvanta] {
                corvanta.stop_all_jobs();
                // Not quit(): that asks each window to close, and the close button's
                // question would come up with a job still stopping.
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    });
    int code = QApplication::exec();
    if (const int signal = corvanta::stop_signal(); signal != 0)
        code = 128 + signal;
    // The window is gone and every job has been told to stop; the tabs wait for their workers
    // as they go, which takes a moment at most. Should one still be inside a step that cannot
    // be interrupted, the process does not linger unseen: it ends after a second regardless.
    // Its child processes die with it. The hidden ".part" files it was writing beside the
    // user's outputs go before it ends, on either way out, rather than wait for the next start.
    std::thread([code] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        corvanta::close_this_run();
        std::_Exit(code);
    }).detach();
    corvanta::remove_unfinished_files();
    return code;
}
