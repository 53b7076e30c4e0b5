// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvanta {

// OpenCV takes fresh memory from the system for every large buffer: the flow alone asks for a
// few hundred megabytes per 1080p pair, and every picture enhancement step for a new full-size
// matrix. On a virtual machine a quarter of the CPU time went into the kernel handing out and
// clearing those pages. While one of these exists, large OpenCV buffers freed by
// any thread are kept and handed out again for the same size; the last one to go gives the
// spare buffers back to the system. Contents are never touched, so results are unchanged.
class ReusedMemory {
public:
    ReusedMemory();
    ~ReusedMemory();
    ReusedMemory(const ReusedMemory&) = delete;
    ReusedMemory& operator=(const ReusedMemory&) = delete;
};

}  // namespace corvanta
