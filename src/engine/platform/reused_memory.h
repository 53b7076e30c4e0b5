// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace corvanta {

// OpenCV takes fresh memory from the system for every large buffer: the flow alone asks for a
// few hundred megabytes per 1080p pair, and every picture enhancement step for a new full-size
// matrix. On a virtual machine a quarter of the CPU time went into the kernel handing out and
// clearing those pages. While one of these exists, large OpenCV buffers freed by
// any thread are kept and handed out again for the same size; the last one to go gives the
// spare buffers back to the system. Contents are never touched, so results are unchanged.
class ReusedMemory {
public:
    // The spare buffers kept while nothing asks for less.
    static constexpr size_t kMostSpare = size_t{256} << 20;

    // `most_spare` caps the spare buffers kept while this one exists; with several, the
    // smallest cap holds. A job whose live working set already takes most of its budget asks
    // for less, since what is spare counts against the machine all the same.
    explicit ReusedMemory(size_t most_spare = kMostSpare);
    ~ReusedMemory();
    ReusedMemory(const ReusedMemory&) = delete;
    ReusedMemory& operator=(const ReusedMemory&) = delete;

private:
    size_t most_spare_;
};

}  // namespace corvanta
