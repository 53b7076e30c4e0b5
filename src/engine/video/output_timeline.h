// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace corvanta {

// Where each output frame sits between the source's frames. Output frame m shows the scene at
// source position p = m × step (in source frame periods); it falls in the pair of source frames
// i = ⌊p⌋ and i + 1 at t = p − i, and t = 0 is source frame i itself. Nothing here needs the
// source's frame count ahead: the stream learns it only at the end.
class OutputTimeline {
public:
    // k frames per source frame at t = j/k exactly, (n − 1)·k + 1 frames in all: the last
    // source frame is shown once, as the window's multiples always have.
    static OutputTimeline multiple(int k);
    // Output frames at their own rate: as many as fill the source's length, n / source_fps
    // seconds, so the sound stays in step; positions past the last source frame show it.
    static OutputTimeline rate(double source_fps, double target_fps);

    // How many output frames n source frames give.
    int frames_for(int source_frames) const;
    // The t of each output frame in the pair that starts at source frame i, in order.
    std::vector<double> pair_times(int i) const;
    // Output frames in the pairs before source frame i, the frames of pair i not included.
    int frames_before(int i) const;
    // The output frames that show the last source frame, `last`, itself: once for a multiple;
    // at a rate, every frame that falls at or after it (none when a lower rate skips it).
    int tail_frames(int last) const;

private:
    OutputTimeline(int k, double step) : k_(k), step_(step) {}
    int k_;        // > 0 for an exact multiple, 0 for a rate
    double step_;  // source periods per output frame
};

}  // namespace corvanta
