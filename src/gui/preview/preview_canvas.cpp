#include "gui/preview/preview_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "gui/ui/palette.h"

namespace corvanta {

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth + 2 * kRing, kHeight + 2 * kRing);
    setAttribute(Qt::WA_OpaquePaintEvent);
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

void PreviewCanvas::draw_contents(QPainter& painter) const {
    const QRect area(0, 0, kWidth, kHeight);
    painter.fillRect(area, Qt::black);
    if (image_.isNull())
        return;
    painter.save();
    painter.setClipRect(area);
    if (target_.size() == image_.size()) {
        painter.drawImage(target_.topLeft(), image_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target_, image_);
    }
    painter.restore();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(palette::kBorder));
    painter.translate(kRing, kRing);
    draw_contents(painter);
}

QPoint PreviewCanvas::to_canvas(QPointF widget_pos) const {
    return widget_pos.toPoint() - QPoint(kRing, kRing);
}

void PreviewCanvas::wheelEvent(QWheelEvent* event) {
    // Taken here, so the page behind never scrolls while the preview zooms.
    event->accept();
    if (on_wheel)
        on_wheel(0, event->angleDelta().y());
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    if (on_press)
        on_press(to_canvas(event->position()));
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    event->accept();
    if (on_drag)
        on_drag(to_canvas(event->position()));
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    if (on_release)
        on_release();
}

}  // namespace corvanta
