// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/stop_signals.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

// The first of four stop signals is stored in an atomic and passed through a pipe to a detached
// thread, which runs the callback outside the handler.
std::atomic<int> caught{0};
int wake_pipe[2] = {-1, -1};

void on_signal(int number) {
    int none = 0;
    if (!caught.compare_exchange_strong(none, number))
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
}

}  // namespace

void install_stop_signals(std::function<void(int signal)> on_stop) {
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(wake_pipe) != 0)
        return;
    std::thread([on_stop = std::move(on_stop)] {
        char byte = 0;
        if (::read(wake_pipe[0], &byte, 1) == 1 && on_stop)
            on_stop(caught.load());
    }).detach();
    // The handlers go in last, so a signal caught here finds a pipe to write to and a thread
    // reading it.
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(number, on_signal);
}

int stop_signal() {
    return caught.load();
}

}  // namespace corvanta
