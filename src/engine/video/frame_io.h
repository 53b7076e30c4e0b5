#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// 8-bit frames in B, G, R order, as OpenCV's reader yields them.
using Frame = cv::Mat;
using FrameSequence = std::vector<Frame>;

// One pass over a video file, frame by frame. Both the whole-file reader and the streaming job
// read through it, so they open, measure and stop reading in the same way.
class FrameReader {
public:
    // Throws Failure "无法打开视频文件: {path}" with the path as given.
    explicit FrameReader(const QString& video_path);

    // The container's rate, unrounded; 0 when it reports none.
    double fps() const { return fps_; }
    // The container's own count, truncated; may be 0, negative or wrong.
    int reported_frame_count() const { return reported_frames_; }
    // The next frame; false at the first read that yields nothing, whatever its cause.
    bool read(Frame& frame);

private:
    cv::VideoCapture capture_;
    double fps_ = 0.0;
    int reported_frames_ = 0;
};

// An H.264 ("avc1") MP4 writer that brings every frame to the size it was opened with.
class FrameWriter {
public:
    // Throws Failure "无法创建视频文件" when OpenCV's writer does not open.
    FrameWriter(const QString& output_path, double fps, cv::Size size);
    cv::Size size() const { return size_; }
    // Writes the frame, first resizing it bilinearly when its size differs; returns whether it
    // had to be resized.
    bool write(const Frame& frame);
    // Closes the file; it is complete only after this.
    void close() { writer_.release(); }

private:
    cv::VideoWriter writer_;
    cv::Size size_;
};

// The texts both readers and both writers share.
QString extract_start_line(const QString& video_path);
QString video_info_line(double fps, int total_frames);
QString extract_progress_status(int frame_count, int total_frames);
QString extract_done_line(int frame_count);
QString save_start_line(const QString& output_path);
QString save_progress_status(int written, int total_frames);
QString save_done_line(const QString& output_path);
QString size_mismatch_line();
QString size_adjusted_line();

struct ExtractedVideo {
    FrameSequence frames;
    double fps = 0.0;
};

// Decodes a whole video into memory. `max_frames` 0 reads everything.
ExtractedVideo extract_frames(const QString& video_path, Reporter& reporter, int max_frames = 0);

// Encodes a whole sequence, resizing frames that differ from the first one.
void save_video(const FrameSequence& frames, const QString& output_path, double fps,
                Reporter& reporter);

}  // namespace corvanta
