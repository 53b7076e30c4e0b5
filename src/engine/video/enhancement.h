// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/media/frame_io.h"

namespace corvanta {

// Raises local contrast on the luma plane only (CLAHE, clip limit 2.0, 8 × 8 tiles), leaving
// the colour planes as they are. A pure function of the frame; OpenCV's failures are thrown.
Frame enhance_frame(const Frame& frame);

}  // namespace corvanta
