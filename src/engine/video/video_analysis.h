// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <opencv2/core.hpp>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// The little a video analysis needs from an opened video. The real one wraps cv::VideoCapture;
// tests hand in a fake that reports any rate and frame count.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual bool is_opened() const = 0;
    virtual double fps() const = 0;          // CAP_PROP_FPS
    virtual double frame_count() const = 0;  // CAP_PROP_FRAME_COUNT
    // Seeks to `index` and decodes one frame; false when the read fails.
    virtual bool read_at(int index, cv::Mat& frame) = 0;
};

using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>(const QString& path)>;

// Opens `path` with OpenCV's video reader.
std::unique_ptr<FrameSource> open_video_capture(const QString& path);

// What an analysis hands over, in one piece and only on success.
struct VideoAnalysis {
    double fps = 30.0;
    int frame_count = 0;  // negative when the container reports a negative count
    double duration = 0.0;
    std::vector<cv::Mat> samples;  // 0 to 30 independent full-resolution copies, in index order
};

// How many samples to keep and how far apart: limit = min(30, count),
// step = max(1, count / limit). A count of 0 has no step and throws a Failure.
struct SamplePlan {
    int limit = 0;
    int step = 1;
};
SamplePlan sample_plan(int frame_count);

// The analysis on an already opened source: its figures, then the walk over the samples.
// Throws Failure (frame count 0) or whatever the reader throws; Cancelled between samples.
VideoAnalysis analyze_source(FrameSource& source, const CancelToken& cancel);

// The whole analysis of one chosen input. An empty or missing path ends it silently; a video
// that does not open logs "❌ 无法打开视频文件"; any other failure logs "❌ 分析失败: {error}".
// Nothing is returned in those cases, nor when cancelled.
std::optional<VideoAnalysis> analyze_video(const QString& path, Reporter& reporter,
                                           const CancelToken& cancel,
                                           const FrameSourceFactory& open = open_video_capture);

// "MM:SS", or "HH:MM:SS" from one hour on; fractions are dropped, never rounded.
QString format_duration(double seconds);

// "帧率: 29.97 FPS | 总帧数: 300 | 时长: 00:10"
QString video_info_text(double fps, int frame_count, double duration);

}  // namespace corvanta
