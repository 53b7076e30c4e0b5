// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/time_left.h"

#include <cmath>

namespace corvanta {

QString TimeLeft::suffix_at(double fraction_done, qint64 elapsed_ms) {
    // Written as a negated >= so that a NaN share is turned away too.
    if (elapsed_ms < kWarmUpMs || !(fraction_done >= kMinShare))
        return {};
    const double done = std::min(fraction_done, 1.0);
    // Time spent per share done, times the share left: 30 s at 0.25 gives 30 × 0.75 / 0.25 = 90 s,
    // shown as 01:30.
    const double remaining_s = static_cast<double>(elapsed_ms) / 1000.0 * (1.0 - done) / done;
    return QStringLiteral(" 剩余 ") + format(remaining_s);
}

QString TimeLeft::format(double seconds) {
    // Rounded up, so 0.2 s still reads 00:01.
    const auto total = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2")
        .arg(total / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvanta
