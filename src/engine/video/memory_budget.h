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

// The spare buffers the reused memory may keep beside a job whose pairs take `pair_bytes` each:
// what one pair leaves of the budget, between kLeastSpare and the reused memory's own cap. Up to
// 1080p that is the whole cap, which the stages need to take their buffers without faults; at
// 4K in 16 bits a pair alone takes most of the budget, and a quarter of a gigabyte of spare
// blocks only raised the peak.
inline constexpr int64_t kLeastSpare = int64_t{128} << 20;
size_t spare_within_budget(int64_t pair_bytes, int64_t budget = kPairsInFlightBudget);

// What the frames decoded ahead of the pairs may hold together: four at 1080p, where they keep
// the decoder busy while a pair waits for a core, but at 4K in 16 bits a frame and the decoder's
// own picture kept with it take some 75 MB, and four of them only sat in the queue.
inline constexpr int64_t kReadAheadBudget = int64_t{160} << 20;
inline constexpr size_t kMostReadAhead = 4;

// The frames to decode ahead when each takes `frame_bytes`: at most kMostReadAhead, fewer
// where they would pass the budget, never none.
size_t frames_read_ahead(int64_t frame_bytes, int64_t budget = kReadAheadBudget);

}  // namespace corvanta
