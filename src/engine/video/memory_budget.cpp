// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/memory_budget.h"

#include <algorithm>

#include "engine/platform/reused_memory.h"

namespace corvanta {

size_t pairs_within_budget(int64_t pair_bytes, size_t wanted, int64_t budget) {
    if (pair_bytes <= 0)
        return std::max<size_t>(wanted, 1);
    // Pairs of 450 MB fit twice in 1 GiB; taking at least 1 before the cast keeps a negative
    // quotient from wrapping to a huge count.
    const auto fit = static_cast<size_t>(std::max<int64_t>(1, budget / pair_bytes));
    return std::clamp<size_t>(fit, 1, std::max<size_t>(wanted, 1));
}

size_t spare_within_budget(int64_t pair_bytes, int64_t budget) {
    const auto most = static_cast<int64_t>(ReusedMemory::kMostSpare);
    // std::clamp needs ordered bounds, hence the inner min; a pair over the budget gives a
    // negative difference, raised to the lower bound.
    return static_cast<size_t>(
        std::clamp(budget - std::max<int64_t>(pair_bytes, 0), std::min(kLeastSpare, most), most));
}

size_t frames_read_ahead(int64_t frame_bytes, int64_t budget) {
    if (frame_bytes <= 0)
        return kMostReadAhead;
    // Frames of 75 MB give 2 within 160 MiB.
    const auto fit = static_cast<size_t>(std::max<int64_t>(1, budget / frame_bytes));
    return std::min(fit, kMostReadAhead);
}

}  // namespace corvanta
