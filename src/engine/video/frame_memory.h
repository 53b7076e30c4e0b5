#pragma once

namespace corvanta {

// OpenCV takes fresh memory from the system for every large buffer, and the flow alone asks for
// a few hundred megabytes per 1080p pair: a quarter of the job's CPU time went into the kernel
// handing out and clearing those pages. While one of these exists, large OpenCV buffers freed by
// any thread are kept and handed out again for the same size; the last one to go gives the
// spare buffers back to the system. Contents are never touched, so results are unchanged.
class ReusedFrameMemory {
public:
    ReusedFrameMemory();
    ~ReusedFrameMemory();
    ReusedFrameMemory(const ReusedFrameMemory&) = delete;
    ReusedFrameMemory& operator=(const ReusedFrameMemory&) = delete;
};

}  // namespace corvanta
