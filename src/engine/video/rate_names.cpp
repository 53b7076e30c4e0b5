// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/rate_names.h"

#include <cmath>

namespace corvanta {

AVRational exact_rate(double fps) {
    if (!(fps > 0.0))
        return {0, 1};
    const double whole = std::round(fps);
    if (std::abs(fps - whole) < 1e-6 * fps)
        return {static_cast<int>(whole), 1};
    // The NTSC fraction of the whole rate a thousandth above; 0.005 FPS takes in every short
    // form ("59.94", "23.976", "119.88") and no other rate of use (59.95 is none of them).
    const double ntsc = std::round(fps * 1.001);
    if (ntsc >= 1.0 && std::abs(fps - ntsc * 1000.0 / 1001.0) < 0.005)
        return {static_cast<int>(ntsc) * 1000, 1001};
    return av_d2q(fps, 100'000);
}

}  // namespace corvanta
