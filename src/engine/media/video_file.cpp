// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/video_file.h"

#include <opencv2/core/utils/logger.hpp>

#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/media/av_util.h"

namespace corvanta {

// Quiets the media libraries and opens videos through two named OpenCV backends, each given the
// path as absolute bytes.
void quiet_media_library_logs() {
    quiet_av_logs();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // The backend takes its level from the environment, so this has to precede the first capture.
    if (!qEnvironmentVariableIsSet("OPENCV_FFMPEG_LOGLEVEL"))
        qputenv("OPENCV_FFMPEG_LOGLEVEL", "-8");  // AV_LOG_QUIET
}

std::string video_file_name(const QString& path) {
    return path_bytes(absolute_path(path)).toStdString();
}

bool open_video_file(cv::VideoCapture& capture, const QString& path) {
    const std::string name = video_file_name(path);
    // GStreamer gets its turn only after FFmpeg has failed to open the file.
    for (const int api : {cv::CAP_FFMPEG, cv::CAP_GSTREAMER}) {
        if (capture.open(name, api))
            return true;
    }
    return false;
}

}  // namespace corvanta
