// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

namespace corvanta {

// H.264 and MPEG-4 video in 4:2:0 keep one colour sample per 2 × 2 block, so their width and
// height must be even. OpenCV's writer quietly rescales an odd frame to fit, which blurs every
// frame; we crop the last column and row instead, so each pixel kept is the source's own.
// Every writer of ours goes through here: the video job's file sink, the conversion's OpenCV
// fallback, and the conversion's ffmpeg command line.

// Each side rounded down to even.
cv::Size even_frame_size(cv::Size size);
bool has_odd_side(cv::Size size);

// The frame's top-left part of even size, without copying; the frame itself when already even.
cv::Mat crop_to_even(const cv::Mat& frame);

// The "⚠️" line saying what was cut off; empty for an even size.
QString even_crop_line(cv::Size size);

// ffmpeg's filter doing the same crop: always given, as for an even input it passes every
// frame through untouched, so the command line needs no look at the input before it starts.
QStringList even_crop_filter_args();

// The first video stream's frame size as OpenCV reads it; none when it cannot be opened.
std::optional<cv::Size> probe_frame_size(const QString& video_path);

}  // namespace corvanta
