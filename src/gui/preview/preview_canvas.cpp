// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/preview_canvas.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <opencv2/imgproc.hpp>

#include "gui/ui/accessible_roles.h"
#include "gui/ui/palette.h"

namespace corvanta {

PreviewCanvas::PreviewCanvas(QWidget* parent) : ViewCanvas(kRing, parent) {
    setFixedSize(kWidth + 2 * kRing, kHeight + 2 * kRing);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The looping frame samples: an animation to a screen reader, never a filler it skips.
    set_accessible_role(this, QAccessible::Animation);
    setAccessibleName(QStringLiteral("视频预览"));
    setAccessibleDescription(QStringLiteral("没有视频"));
}

void PreviewCanvas::show_image(const QImage& image, const QRect& target) {
    image_ = image;  // shared, not copied: the player keeps the same pixels
    target_ = target;
    update();
}

void PreviewCanvas::clear_items() {
    image_ = QImage();
    target_ = QRect();
    update();
}

namespace {

// Enlarging: only the part of the frame that lands on the canvas is resized, with the bicubic
// kernel, so the cost stays that of one canvas-sized picture however far the view is zoomed in.
// The crop reaches two source pixels past the visible part on every side (the kernel's reach),
// so its edges resample exactly as the whole frame would there.
void draw_enlarged(QPainter& painter, const QImage& image, const QRect& target, const QRect& area) {
    const QRect visible = target & area;
    if (visible.isEmpty())
        return;
    const double sx = static_cast<double>(target.width()) / image.width();
    const double sy = static_cast<double>(target.height()) / image.height();
    const auto first = [](int offset, double scale) {
        return std::max(0, static_cast<int>(std::floor(offset / scale)) - 2);
    };
    const auto end = [](int offset, double scale, int limit) {
        return std::min(limit, static_cast<int>(std::ceil(offset / scale)) + 2);
    };
    const int x0 = first(visible.left() - target.left(), sx);
    const int y0 = first(visible.top() - target.top(), sy);
    const int x1 = end(visible.right() + 1 - target.left(), sx, image.width());
    const int y1 = end(visible.bottom() + 1 - target.top(), sy, image.height());
    // RGB32 is four bytes a pixel (B, G, R, 255 in memory), which OpenCV resizes as it is.
    const cv::Mat frame(image.height(), image.width(), CV_8UC4,
                        const_cast<uchar*>(image.constBits()),
                        static_cast<size_t>(image.bytesPerLine()));
    cv::Mat scaled;
    // Given as factors, the kernel maps every output pixel to the same source point as a
    // resize of the whole frame to the target size would.
    cv::resize(frame(cv::Range(y0, y1), cv::Range(x0, x1)), scaled, cv::Size(), sx, sy,
               cv::INTER_CUBIC);
    const QImage shown(scaled.data, scaled.cols, scaled.rows, static_cast<qsizetype>(scaled.step),
                       QImage::Format_RGB32);
    painter.drawImage(QPoint(target.left() + static_cast<int>(std::lround(x0 * sx)),
                             target.top() + static_cast<int>(std::lround(y0 * sy))),
                      shown);
}

}  // namespace

void PreviewCanvas::draw_contents(QPainter& painter) const {
    const QRect area(0, 0, kWidth, kHeight);
    painter.fillRect(area, Qt::black);
    if (image_.isNull())
        return;
    painter.save();
    painter.setClipRect(area);
    if (target_.size() == image_.size()) {
        painter.drawImage(target_.topLeft(), image_);
    } else if (target_.width() > image_.width() && target_.height() > image_.height() &&
               image_.format() == QImage::Format_RGB32) {
        draw_enlarged(painter, image_, target_, area);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target_, image_);
    }
    painter.restore();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The ring turns dark while the canvas has the keyboard: the focus mark.
    painter.fillRect(rect(), QColor(hasFocus() ? palette::kText : palette::kBorder));
    painter.translate(kRing, kRing);
    draw_contents(painter);
}

}  // namespace corvanta
