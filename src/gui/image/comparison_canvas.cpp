// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/image/comparison_canvas.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "gui/ui/wheel.h"
#include "gui/ui/accessible_roles.h"
#include "gui/ui/palette.h"

namespace corvanta {

namespace {

// Paints two pictures side by side under one shared zoom and pan, and turns wheel, drag and reset
// events into changes of that view. A new comparison or a clear replaces the pictures, while
// gestures change only the view; either way the spoken description is renewed and a repaint
// scheduled. Painting computes one rectangle for the left picture and shifts it by half the canvas
// for the right one, which keeps both at the same spot. The full-size pictures come from a
// callback on the first paint above 100% and are kept until the next comparison or clear.
constexpr int kHalf = ComparisonCanvas::kWidth / 2;
// The middle of the left half: 450 / 2 across and 400 / 2 down, before any pan.
const QPointF kSourceCentre(225, 200);

void draw_text_centred(QPainter& painter, const QString& text, QPoint centre, const QFont& font,
                       const QString& colour) {
    painter.setFont(font);
    painter.setPen(QColor(colour));
    const QRect box(centre.x() - 200, centre.y() - 20, 400, 40);
    painter.drawText(box, Qt::AlignCenter, text);
}

// A caption on a light, outlined badge of its own: legible over a dark, a light or a busy
// picture alike.
void draw_badge(QPainter& painter, const QString& text, QPoint centre, const QFont& font,
                const QString& colour) {
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // The extra 20 and 6 pixels are padding, split evenly between opposite sides; the corner
    // radius of half the height then rounds the ends fully.
    const QSize size(metrics.horizontalAdvance(text) + 20, metrics.height() + 6);
    const QRectF box(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0,
                     size.width(), size.height());
    QColor fill(Qt::white);
    fill.setAlpha(235);
    painter.setPen(QPen(QColor(colour), 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, size.height() / 2.0, size.height() / 2.0);
    painter.setPen(QColor(colour));
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

ComparisonCanvas::ComparisonCanvas(QWidget* parent) : ViewCanvas(kBorder, parent) {
    // The border is added outside the 900 × 400 drawing area, which makes the widget 904 × 404.
    setFixedSize(kWidth + 2 * kBorder, kHeight + 2 * kBorder);
    // Qt no longer erases the background, so paintEvent must cover every pixel itself; its first
    // fill of the whole rect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    set_accessible_role(this, QAccessible::Graphic);
    setAccessibleName(QStringLiteral("图片预览 (左右对比: 原图 | AI增强后)"));
    description_ = QStringLiteral("空白，请先生成预览");
    describe();

    // The video preview's gestures, on both halves at once.
    on_wheel = [this](int button, int delta) {
        const int direction = wheel_direction(button, delta);
        // A negative direction zooms in, a positive one out, and zero leaves the view alone.
        if (direction < 0)
            zoom_in();
        else if (direction > 0)
            zoom_out();
    };
    on_press = [this](QPoint p) {
        dragging_ = true;
        drag_from_ = p;
    };
    on_drag = [this](QPoint p) {
        if (!dragging_ || !source_)
            return;
        // Each move adds only the distance since the last one. Pressed at x = 100 and moved to
        // 110, then 115, the pan grows by 10 and 5; without moving drag_from_ along it would grow
        // by 10 and 15.
        pan_ += p - drag_from_;
        drag_from_ = p;
        view_changed();
    };
    on_release = [this] { dragging_ = false; };
    on_reset = [this] { reset_view(); };
}

void ComparisonCanvas::show_comparison(QImage source, std::optional<QImage> enhanced,
                                       const QString& description, Details details,
                                       QSize full_size) {
    source_ = std::move(source);
    enhanced_ = std::move(enhanced);
    details_ = std::move(details);
    // Details made for the former pictures must go, or a zoomed paint would show them under the
    // new comparison.
    detail_images_.reset();
    full_size_ = full_size.isValid() ? full_size : source_->size();
    // The zoom is kept but its bound depends on the picture, so this comes after source_ and
    // full_size_ are set, both of which max_zoom reads.
    zoom_ = std::min(zoom_, max_zoom());
    if (!description.isEmpty())
        description_ = description;
    describe();
    update();
}

void ComparisonCanvas::clear() {
    source_.reset();
    enhanced_.reset();
    details_ = {};
    detail_images_.reset();
    full_size_ = {};
    zoom_ = 1.0;
    pan_ = {};
    dragging_ = false;
    description_ = QStringLiteral("空白，请先生成预览");
    describe();
    update();
}

double ComparisonCanvas::max_zoom() const {
    // At least the video preview's bound; for a large photograph far enough that one of its
    // pixels covers four of the screen's.
    if (!source_ || source_->width() <= 0)
        return ViewCanvas::kMaxZoom;
    // A photograph 6000 wide fitted to 400 gives 15 and a bound of at least 60: the picture is
    // then drawn 24000 wide, four screen pixels for each of its own.
    const double to_pixels = static_cast<double>(full_size_.width()) / source_->width();
    return std::max(ViewCanvas::kMaxZoom, 4.0 * to_pixels);
}

void ComparisonCanvas::zoom_in() {
    if (!source_)
        return;
    zoom_ = std::min(zoom_ * ViewCanvas::kZoomStep, max_zoom());
    view_changed();
}

void ComparisonCanvas::zoom_out() {
    if (!source_)
        return;
    zoom_ = std::max(zoom_ / ViewCanvas::kZoomStep, ViewCanvas::kMinZoom);
    view_changed();
}

void ComparisonCanvas::reset_view() {
    zoom_ = 1.0;
    pan_ = {};
    view_changed();
}

void ComparisonCanvas::view_changed() {
    describe();
    update();
}

void ComparisonCanvas::describe() {
    QString text = description_;
    // A pan alone also adds the zoom to the text, which then reads 100%.
    if (source_ && (zoom_ != 1.0 || !pan_.isNull()))
        text += QStringLiteral("；缩放 %1%").arg(qRound(zoom_ * 100.0));
    if (accessibleDescription() != text)
        setAccessibleDescription(text);
}

QRectF ComparisonCanvas::source_rect() const {
    if (!source_)
        return {};
    // A 400 × 300 picture at zoom 2 with a pan of (10, 0) measures 800 × 600 around (235, 200), so
    // it starts at (-165, -100). Reaching past its half is expected; draw_half clips it.
    const QSizeF size = QSizeF(source_->size()) * zoom_;
    const QPointF centre = kSourceCentre + QPointF(pan_);
    return {centre - QPointF(size.width() / 2.0, size.height() / 2.0), size};
}

void ComparisonCanvas::draw_half(QPainter& painter, const QImage& fitted, const QImage& detail,
                                 QRectF where, QRect half) const {
    // Saved and restored so that the clip and the smoothing hint of one half don't carry over to
    // the other.
    painter.save();
    painter.setClipRect(half);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ != 1.0);
    // The full-size picture only serves where it has more pixels than the fitted one.
    if (zoom_ <= 1.0 || detail.width() <= fitted.width()) {
        // At exactly 100% the fitted picture is placed without a target size, so it isn't
        // resampled.
        if (zoom_ == 1.0)
            painter.drawImage(where.topLeft(), fitted);
        else
            painter.drawImage(where, fitted);
    } else {
        // Only the part in view is taken from the full-size picture and scaled; past one
        // screen pixel a picture pixel, its pixels are shown as they are, not blurred together.
        const QRectF shown = where & QRectF(half);
        if (where.width() >= detail.width())
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Panned wholly out of its half, the picture has no part in view and nothing is drawn.
        if (!shown.isEmpty()) {
            // Canvas pixels are converted to picture pixels. A 4000 wide detail drawn 2000 wide
            // from x = -775 gives a factor of 2, so the 450 pixels in view from x = 0 take 900
            // picture pixels from 1550 on.
            const double sx = detail.width() / where.width();
            const double sy = detail.height() / where.height();
            const QRectF from((shown.left() - where.left()) * sx, (shown.top() - where.top()) * sy,
                              shown.width() * sx, shown.height() * sy);
            painter.drawImage(shown, detail, from);
        }
    }
    painter.restore();
}

void ComparisonCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The ring turns dark while the canvas has the keyboard: the focus mark.
    painter.fillRect(rect(), QColor(hasFocus() ? palette::kText : palette::kBorder));
    painter.translate(kBorder, kBorder);
    painter.fillRect(0, 0, kWidth, kHeight, Qt::white);
    if (!source_)
        return;

    const QRectF where = source_rect();
    const bool need_details = zoom_ > 1.0 && details_;
    // Filled at most once per comparison, and before the halves are drawn, which dereference it
    // whenever need_details is true.
    if (need_details && !detail_images_)
        detail_images_ = details_();
    // A null image has width 0, which makes draw_half fall back to the fitted picture.
    const QImage no_detail;
    const QRect left(0, 0, kHalf, kHeight);
    const QRect right(kHalf, 0, kHalf, kHeight);
    draw_half(painter, *source_, need_details ? detail_images_->first : no_detail, where, left);
    if (enhanced_) {
        draw_half(painter, *enhanced_, need_details ? detail_images_->second : no_detail,
                  where.translated(kHalf, 0), right);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(palette::kBorder));
        painter.setBrush(QColor(palette::kLight));
        painter.drawRect(QRect(QPoint(460, 10), QPoint(890, 390)));
        draw_text_centred(painter, QStringLiteral("AI增强后"), {675, 200}, palette::arial(12),
                          palette::kNeutral);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(QColor(palette::kNeutral), 2));
    painter.drawLine(kHalf, 0, kHalf, kHeight);
    // Captions last, so they lie over the pictures.
    draw_badge(painter, QStringLiteral("原图"), {225, 20}, palette::arial(12, true),
               palette::kAccent);
    draw_badge(painter, QStringLiteral("AI增强后"), {675, 20}, palette::arial(12, true),
               palette::kGreen);
    if (zoom_ != 1.0) {
        draw_badge(painter, QStringLiteral("%1%").arg(qRound(zoom_ * 100.0)), {kWidth - 40, 380},
                   palette::arial(10, true), palette::kNeutral);
    }
}

}  // namespace corvanta
