// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/image/comparison_canvas.h"

#include <QPainter>
#include <QPen>

#include "gui/ui/accessible_roles.h"
#include "gui/ui/palette.h"

namespace corvanta {

namespace {

// Holds up to two pictures and paints from them alone: show_comparison and clear replace them,
// renew the spoken description and ask for a repaint. paintEvent then lays border, white ground,
// pictures, divider and captions over each other in that order. The positions are plain numbers
// worked out for an area of 900 by 400, so they have to change along with kWidth and kHeight.
void draw_centred(QPainter& painter, const QImage& image, QPoint centre) {
    painter.drawImage(centre.x() - image.width() / 2, centre.y() - image.height() / 2, image);
}

// Centres the text in a box of 400 by 40: around (225, 20) it spans x 25 to 425 and stays in the
// left half. The painter keeps the font and pen set here.
void draw_text_centred(QPainter& painter, const QString& text, QPoint centre, const QFont& font,
                       const QString& colour) {
    painter.setFont(font);
    painter.setPen(QColor(colour));
    const QRect box(centre.x() - 200, centre.y() - 20, 400, 40);
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

ComparisonCanvas::ComparisonCanvas(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth + 2 * kBorder, kHeight + 2 * kBorder);
    // Promises Qt that paintEvent covers every pixel, which its first fillRect does even when
    // there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    set_accessible_role(this, QAccessible::Graphic);
    setAccessibleName(QStringLiteral("图片预览 (左右对比: 原图 | AI增强后)"));
    describe(QStringLiteral("空白，请先生成预览"));
}

void ComparisonCanvas::show_comparison(QImage source, std::optional<QImage> enhanced,
                                       const QString& description) {
    source_ = std::move(source);
    enhanced_ = std::move(enhanced);
    describe(description);
    update();
}

void ComparisonCanvas::clear() {
    source_.reset();
    enhanced_.reset();
    describe(QStringLiteral("空白，请先生成预览"));
    update();
}

void ComparisonCanvas::describe(const QString& text) {
    if (accessibleDescription() != text)
        setAccessibleDescription(text);
}

void ComparisonCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(palette::kBorder));
    painter.translate(kBorder, kBorder);
    painter.fillRect(0, 0, kWidth, kHeight, Qt::white);
    if (!source_)
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The halves are 450 wide, so their centres lie at x 225 and 675, and at y 200.
    draw_centred(painter, *source_, {225, 200});
    if (enhanced_) {
        draw_centred(painter, *enhanced_, {675, 200});
    } else {
        painter.setPen(QColor(palette::kBorder));
        painter.setBrush(QColor(palette::kLight));
        // Centred on x 675, ten pixels clear of the divider at 450 and of the right edge at 900.
        painter.drawRect(QRect(QPoint(460, 10), QPoint(890, 390)));
        draw_text_centred(painter, QStringLiteral("AI增强后"), {675, 200}, palette::arial(12),
                          palette::kNeutral);
    }
    painter.setPen(QPen(QColor(palette::kNeutral), 2));
    painter.drawLine(450, 0, 450, kHeight);
    // Captions last, so they lie over the pictures.
    draw_text_centred(painter, QStringLiteral("原图"), {225, 20}, palette::arial(12, true),
                      palette::kAccent);
    draw_text_centred(painter, QStringLiteral("AI增强后"), {675, 20}, palette::arial(12, true),
                      palette::kGreen);
}

}  // namespace corvanta
