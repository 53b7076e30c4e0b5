// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <opencv2/videoio.hpp>

namespace corvanta {

// Opens a video file for reading with OpenCV's file readers only (FFmpeg, then GStreamer). Left
// to itself OpenCV goes on, for a file it cannot read, to search USB for attached cameras
// (gPhoto2): slow, and it leaks on every attempt. The path is made absolute, so the FFmpeg
// reader can never take a name like "pipe:0" or "http://…" for a protocol.
bool open_video_file(cv::VideoCapture& capture, const QString& path);

// Keeps OpenCV's and FFmpeg's own diagnostics ("moov atom not found", a GStreamer assertion)
// off the terminal: every failure reaches the user as our own reason. Called once at start,
// before any thread opens a video; OPENCV_FFMPEG_LOGLEVEL set by hand is left alone.
void quiet_media_library_logs();

// The same path as a file name for OpenCV's writers and readers.
std::string video_file_name(const QString& path);

}  // namespace corvanta
