// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>

#include "gui/ui/view_canvas.h"

namespace corvanta {

// The 800 x 400 black drawing area of the preview, inside a 2 px "#dee2e6" ring. It holds at
// most one image item, drawn scaled into its target rectangle when painted, so a zoom or a
// pan costs one scaled draw of the visible part and never a resized copy of the whole frame:
// bicubic when enlarging, smooth (bilinear) when shrinking.
// Positions are in canvas pixels: (0, 0) is the top-left of the black area.
class PreviewCanvas : public ViewCanvas {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 400;
    static constexpr int kRing = 2;

    explicit PreviewCanvas(QWidget* parent = nullptr);

    // Replaces the image item; `target` is where it lands, in canvas pixels.
    void show_image(const QImage& image, const QRect& target);
    // Deletes the item; the canvas shows only black.
    void clear_items();
    bool has_image() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }
    QRect image_rect() const { return target_; }

    // Paints the canvas (black area and image, without the ring) into `painter`'s device at
    // the origin: what the paint event does, reachable from benchmarks and tests.
    void draw_contents(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QRect target_;
};

}  // namespace corvanta
