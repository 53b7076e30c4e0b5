// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/memory_budget.h"

#include <algorithm>

namespace corvanta {

size_t pairs_within_budget(int64_t pair_bytes, size_t wanted, int64_t budget) {
    if (pair_bytes <= 0)
        return std::max<size_t>(wanted, 1);
    const auto fit = static_cast<size_t>(std::max<int64_t>(1, budget / pair_bytes));
    return std::clamp<size_t>(fit, 1, std::max<size_t>(wanted, 1));
}

}  // namespace corvanta
