// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QWidget>

namespace corvanta {

// The white 900 × 400 side-by-side canvas of the image tab: the fitted source picture centred
// in the left half, the enhanced one (or a grey placeholder) in the right half, a divider and
// two captions on top. It only paints what it was given; it never resamples.
class ComparisonCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 400;
    static constexpr int kBorder = 2;

    explicit ComparisonCanvas(QWidget* parent = nullptr);

    // Replaces everything on the canvas. No enhanced picture means the placeholder. The
    // description says in words what the two halves show, for screen readers.
    void show_comparison(QImage source, std::optional<QImage> enhanced,
                         const QString& description = {});
    // Deletes every item: a bare white canvas.
    void clear();

    bool is_empty() const { return !source_; }
    bool shows_placeholder() const { return source_ && !enhanced_; }
    const std::optional<QImage>& source_image() const { return source_; }
    const std::optional<QImage>& enhanced_image() const { return enhanced_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe(const QString& text);

    std::optional<QImage> source_;
    std::optional<QImage> enhanced_;
};

}  // namespace corvanta
