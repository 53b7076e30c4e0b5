// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/wheel.h"

namespace corvanta {

// Checks up before down, so button 4 wins even over a negative delta.
int wheel_direction(int button, int delta) {
    if (button == 4 || delta > 0)
        return -1;
    if (button == 5 || delta < 0)
        return 1;
    return 0;
}

}  // namespace corvanta
