// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/even_size.h"

#include <opencv2/videoio.hpp>

#include "engine/media/video_file.h"

namespace corvanta {

// Cuts frame sizes down to even sides and offers the same crop in three forms: a matrix view, a
// line for the user and an ffmpeg filter. The first two take their size from even_frame_size, so
// 1921 × 1081 becomes 1920 × 1080 in both; the filter does that arithmetic itself and must be kept
// in step.
cv::Size even_frame_size(cv::Size size) {
    return {size.width - size.width % 2, size.height - size.height % 2};
}

bool has_odd_side(cv::Size size) {
    return even_frame_size(size) != size;
}

cv::Mat crop_to_even(const cv::Mat& frame) {
    const cv::Size even = even_frame_size(frame.size());
    if (even == frame.size())
        return frame;
    // The view shares the source's pixels and row stride, so its rows are not contiguous when a
    // column was cut.
    return frame(cv::Rect(cv::Point(0, 0), even));
}

QString even_crop_line(cv::Size size) {
    if (!has_odd_side(size))
        return {};
    const cv::Size even = even_frame_size(size);
    QStringList cut;
    // A side loses one pixel at most, so the wording can be fixed.
    if (even.width != size.width)
        cut << QStringLiteral("最右 1 列");
    if (even.height != size.height)
        cut << QStringLiteral("最下 1 行");
    return QStringLiteral(
               "⚠️ 帧尺寸 %1×%2 含奇数边，H.264 "
               "需要偶数宽高：已裁去%3，输出 "
               "%4×%5（不缩放）")
        .arg(size.width)
        .arg(size.height)
        .arg(cut.join(QStringLiteral("和")))
        .arg(even.width)
        .arg(even.height);
}

QStringList even_crop_filter_args() {
    // x and y pinned to 0, so ffmpeg keeps the same top-left pixels as our OpenCV writers.
    return {QStringLiteral("-vf"), QStringLiteral("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0")};
}

std::optional<cv::Size> probe_frame_size(const QString& video_path) {
    cv::VideoCapture capture;
    if (!open_video_file(capture, video_path))
        return std::nullopt;
    const cv::Size size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                        static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
    if (size.width <= 0 || size.height <= 0)
        return std::nullopt;
    return size;
}

}  // namespace corvanta
