// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "engine/media/encoder_settings.h"

namespace corvanta {

// The encoder's own threads, fixed by the picture size and never by the machine: x264 and x265
// let their frame threads shape the stream (how far motion may look into a frame still being
// coded, how the lookahead splits), so a count taken from the cores would give other bytes on
// another node, under taskset, or beside another job. Outputs made anywhere must compare and
// cache as the same file. The count is what the encoder would take on a machine with enough
// cores for the size, so a big machine loses no speed; a small one runs more threads than cores,
// which costs a frame's memory each and little time.
//
// x264: frame threads, about one for each two rows of macroblocks, at most 16. As FFmpeg opens
// it, x264's threads still made choices that followed the timing of the frames (a job fed in
// bursts by the pairs gave one of three streams); its deterministic switch, set with the
// threads, ends that at the same speed (docs/cluster.md).
int x264_threads(cv::Size size);
// x265: frame threads by rows of 64-pixel blocks, one to four.
int x265_frame_threads(cv::Size size);

// The encoder options that pin the threads for the codec at this size, as data; empty for the
// codecs whose output does not depend on them (FFV1 and ProRes code each frame alone).
std::vector<std::pair<std::string, std::string>> thread_options(VideoCodec codec, cv::Size size);

}  // namespace corvanta
