#pragma once

#include <vector>

namespace corvanta {

// Where each output frame sits between the source's frames. Output frame m shows the scene at
// source position p = m × step (in source frame periods); it falls in the pair of source frames
// i = ⌊p⌋ and i + 1 at t = p − i, and t = 0 is source frame i itself.
class OutputTimeline {
public:
    // k frames per source frame at t = j/k exactly, (n − 1)·k + 1 frames in all: the last
    // source frame is shown once, as the window's multiples always have.
    static OutputTimeline multiple(int k, int source_frames);
    // Output frames at their own rate: as many as fill the source's length, n / source_fps
    // seconds, so the sound stays in step; positions past the last source frame show it.
    static OutputTimeline rate(double source_fps, double target_fps, int source_frames);

    int size() const { return frames_; }
    // The t of each output frame in the pair that starts at source frame i, in order. A
    // multiple gives every pair its k frames, even past a source count that fell short.
    std::vector<double> pair_times(int i) const;
    // The output frames that show the last source frame, `last`, itself: once for a multiple;
    // at a rate, every frame that falls at or after it (none when a lower rate skips it).
    int tail_frames(int last) const;
    // Output frames in the pairs before source frame i, the frames of pair i not included.
    int frames_before(int i) const;

private:
    OutputTimeline(int k, double step, int frames) : k_(k), step_(step), frames_(frames) {}
    int k_;        // > 0 for an exact multiple, 0 for a rate
    double step_;  // source periods per output frame
    int frames_;
};

}  // namespace corvanta
