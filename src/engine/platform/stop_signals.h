// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace corvanta {

// SIGINT, SIGTERM, SIGHUP (a closed terminal) and SIGQUIT ask the program to stop as Ctrl+C
// does: what runs is stopped and our files are removed on the normal way out, which then ends with
// 128 + the signal's number. A signal handler may do next to nothing, so it only notes the
// signal and wakes a thread of ours, which calls `on_stop` (the first signal only: a second
// changes nothing). SIGPIPE is ignored: a reader of our output that went away must not kill a
// job midway; the write fails instead. Installed once, at the start of main.
void install_stop_signals(std::function<void(int signal)> on_stop);

// The signal that asked us to stop, or 0.
int stop_signal();

}  // namespace corvanta
