// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/encoder_threads.h"

#include <algorithm>

namespace corvanta {

// Derives thread counts from the picture's height alone and hands them over as encoder option
// pairs.
int x264_threads(cv::Size size) {
    // Partial rows round up: 480 lines give 30 rows and 15 threads, 1080 give 68 rows, capped at
    // 16.
    const int rows = (std::max(size.height, 16) + 15) / 16;
    return std::clamp(rows / 2, 1, 16);
}

int x265_frame_threads(cv::Size size) {
    // 720 lines give 12 rows and 3 threads.
    const int rows = (std::max(size.height, 64) + 63) / 64;
    return std::clamp(rows / 4, 1, 4);
}

std::vector<std::pair<std::string, std::string>> thread_options(VideoCodec codec, cv::Size size) {
    switch (codec) {
        case VideoCodec::H264:
            return {{"threads", std::to_string(x264_threads(size))},
                    {"x264-params", "non-deterministic=0"}};
        case VideoCodec::H265:
            return {{"x265-params", "frame-threads=" + std::to_string(x265_frame_threads(size))}};
        default:
            return {};
    }
}

}  // namespace corvanta
