// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>

// User plus system time of this process (RUSAGE_SELF) or of its finished children
// (RUSAGE_CHILDREN, ffmpeg and corvanta-cli among them): on a machine shared with other work the
// wall time swings by tens of percent, this does not.
inline double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    const auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return secs(u.ru_utime) + secs(u.ru_stime);
}
