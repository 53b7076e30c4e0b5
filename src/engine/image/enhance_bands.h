// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// The bands of rows that the enhancement steps split a picture into, run on the process's
// worker pool.
namespace corvanta::enhance {

// Called on the calling thread once for every band that has ended, with the share of bands
// ended so far; it may throw to stop the run.
using BandsEnded = std::function<void(double fraction_done)>;

// Runs band(0) .. band(count - 1), each once, in any order and on several threads at once: the
// calling thread takes bands itself and asks the worker pool for helpers only where a worker is
// idle now (never waiting for one), so a job on the pool never waits for its own helpers and
// the cores the process may use are never oversubscribed. Returns once every band has ended.
// A band or `ended` that throws stops the run: no further band starts, the call waits for the
// bands under way and throws that exception on.
void run_bands(int count, const std::function<void(int band)>& band, const BandsEnded& ended = {});

}  // namespace corvanta::enhance
