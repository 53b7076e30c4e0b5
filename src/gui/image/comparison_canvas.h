// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QImage>

#include "gui/ui/view_canvas.h"

namespace corvanta {

// The white 900 × 400 side-by-side canvas of the image tab: the fitted source picture centred
// in the left half, the enhanced one (or a grey placeholder) in the right half, a divider and
// two captions on their own light badges on top, legible over any picture. Both halves zoom
// and pan together, by the wheel, a drag or the keyboard (ViewCanvas); zoomed in past the
// fitted pictures, each half is drawn from the full-size picture, only the part in view.
class ComparisonCanvas : public ViewCanvas {
    Q_OBJECT
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 400;
    static constexpr int kBorder = 2;

    // The full-size source and enhanced pictures, made displayable only when a zoom first
    // needs them (a large photograph costs a moment and its memory).
    using Details = std::function<std::pair<QImage, QImage>()>;

    explicit ComparisonCanvas(QWidget* parent = nullptr);

    // Replaces everything on the canvas. No enhanced picture means the placeholder. The
    // description says in words what the two halves show, for screen readers. The view (zoom
    // and pan) stays, so a new result is judged at the same place as the last one.
    void show_comparison(QImage source, std::optional<QImage> enhanced,
                         const QString& description = {}, Details details = {},
                         QSize full_size = {});
    // Deletes every item: a bare white canvas, the view reset.
    void clear();

    void zoom_in();
    void zoom_out();
    void reset_view();
    double zoom_factor() const { return zoom_; }
    QPoint pan() const { return pan_; }
    // Where the source picture lies in canvas pixels (the enhanced one lies 450 px to its
    // right), at the present zoom and pan.
    QRectF source_rect() const;

    bool is_empty() const { return !source_; }
    bool shows_placeholder() const { return source_ && !enhanced_; }
    const std::optional<QImage>& source_image() const { return source_; }
    const std::optional<QImage>& enhanced_image() const { return enhanced_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();
    void view_changed();
    double max_zoom() const;
    void draw_half(QPainter& painter, const QImage& fitted, const QImage& detail, QRectF where,
                   QRect half) const;

    std::optional<QImage> source_;
    std::optional<QImage> enhanced_;
    QString description_;
    Details details_;
    std::optional<std::pair<QImage, QImage>> detail_images_;
    QSize full_size_;
    double zoom_ = 1.0;
    QPoint pan_;
    QPoint drag_from_;
    bool dragging_ = false;
};

}  // namespace corvanta
