// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The whole-sequence form of the in-between frames, which the engine itself never uses (the job
// streams them pair by pair): the tests compare the streaming paths against it.
#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/video/interpolation.h"

namespace corvanta::testing {

// The k − 1 in-between frames of one pair (t = j/k), with the flow computed once. A frame that
// cannot be made is logged and replaced by a copy of img0.
inline FrameSequence interpolate_pair(const Frame& img0, const Frame& img1, int k,
                                      InterpolationMethod method, Reporter& reporter,
                                      const CancelToken* cancel = nullptr) {
    FrameSequence out;
    out.reserve(static_cast<size_t>(std::max(0, k - 1)));
    const PairInterpolator pair(img0, img1, k, method);
    for (int j = 1; j < k; ++j) {
        if (cancel)
            cancel->throw_if_cancelled();
        out.push_back(pair.frame(j, reporter));
    }
    return out;
}

// The whole sequence at k times its frame count: (n − 1)·k + 1 frames for n ≥ 2, the input
// frames at positions 0, k, 2k, …; fewer than two frames come back unchanged.
inline FrameSequence corvanta_frame_interpolation(
    const FrameSequence& frames, Reporter& reporter, int target_fps_multiple = 2,
    InterpolationMethod method = InterpolationMethod::Optical) {
    const size_t n = frames.size();
    if (n < 2)
        return frames;
    const int k = target_fps_multiple;
    reporter.log(interpolation_start_line(k));
    if (method == InterpolationMethod::Optical && !flow_fits(frames.front().size())) {
        method = InterpolationMethod::Linear;
        reporter.log(too_small_for_flow_line(frames.front().size()));
    }
    FrameSequence out;
    out.reserve((n - 1) * static_cast<size_t>(k) + 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        out.push_back(frames[i]);
        for (Frame& f : interpolate_pair(frames[i], frames[i + 1], k, method, reporter))
            out.push_back(std::move(f));
    }
    out.push_back(frames.back());
    reporter.log(interpolation_done_line(static_cast<int>(n), static_cast<int>(out.size())));
    return out;
}

}  // namespace corvanta::testing
