// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvanta {

// Which way one wheel event scrolls: -1 up, +1 down, 0 not at all. Pointer button 4 or a
// positive delta is up, button 5 or a negative delta is down, whatever the delta's size. The
// page and every canvas that zooms read the wheel through this one rule.
int wheel_direction(int button, int delta);

}  // namespace corvanta
