// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanta {

// What the pairs in flight of one video job may hold together, whatever the cores: a pair
// holds its two frames, the flows both ways and the warped pictures at full size, some 450 MB
// at 4K in 8 bits and twice that in 16. One pair per core would take a 4K job on fifteen cores
// to four gigabytes and more; within this budget 4K keeps one or two pairs in flight, 1080p
// eight, and small pictures one per core.
inline constexpr int64_t kPairsInFlightBudget = int64_t{1} << 30;

// The pairs to keep in flight: `wanted` (one per core), fewer where `pair_bytes` each would
// pass the budget, never none.
size_t pairs_within_budget(int64_t pair_bytes, size_t wanted,
                           int64_t budget = kPairsInFlightBudget);

}  // namespace corvanta
