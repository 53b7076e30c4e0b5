// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

namespace corvanta {

// The exact rate a frame rate given as a decimal stands for. The broadcast rates are written
// short (23.976, 29.97, 59.94, 119.88) but are NTSC's fractions n × 1000/1001, and a file
// whose clock says 2997/50 instead of 60000/1001 drifts from them by a frame every 16 minutes
// and is refused by tools that expect the real one. Whole rates stay whole; any other rate
// is its nearest fraction with a small denominator.
AVRational exact_rate(double fps);

}  // namespace corvanta
