// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace cv {
class Exception;
}

namespace corvanta {

// The one table from error codes to what the user reads, in Chinese. Every code a library or
// the system hands us goes through here, so a full disk reads "磁盘空间不足" whether FFmpeg's
// writer, a rename, a picture's save or a temporary file met it. The library's own words stay
// for --verbose (raw_error_text); they never reach a box or the log.

// A system error number (errno): ENOSPC -> "磁盘空间不足". An unknown one gives
// "系统错误 (代码 N)".
QString errno_cause(int error);

// FFmpeg's codes are in the same table, beside FFmpeg itself: av_error_cause in
// engine/media/av_util.h.

// An OpenCV exception: by its code (cv::Error::StsNoMem -> "内存不足"), the size limits of its
// picture codecs by their words, which share one code with every other bad argument.
QString opencv_error_cause(const cv::Exception& e);

}  // namespace corvanta
