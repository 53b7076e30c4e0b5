// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

// The program's colours and fonts, by the names the interface uses.
namespace corvanta::palette {

// Colours are kept as text, so the same constant can be put into a style sheet with arg() or
// parsed by QColor; a new one must be in a form both accept, such as #rrggbb, #rgb or a colour
// name.
inline const QString kPage = QStringLiteral("#f8f9fa");
inline const QString kAccent = QStringLiteral("#4361ee");
inline const QString kNeutral = QStringLiteral("#6c757d");
inline const QString kCaption = QStringLiteral("#495057");
inline const QString kLight = QStringLiteral("#e9ecef");
inline const QString kText = QStringLiteral("#212529");
inline const QString kBorder = QStringLiteral("#dee2e6");
inline const QString kGreen = QStringLiteral("#06d6a0");
inline const QString kYellow = QStringLiteral("#ffd166");
inline const QString kDark = QStringLiteral("#333");
inline const QString kRed = QStringLiteral("#ef476f");
inline const QString kHelpBlue = QStringLiteral("#118ab2");
inline const QString kWhite = QStringLiteral("white");
inline const QString kBlack = QStringLiteral("black");

inline QFont arial(int points, bool bold = false) {
    QFont font(QStringLiteral("Arial"), points, bold ? QFont::Bold : QFont::Normal);
    return font;
}

inline QFont consolas(int points) {
    QFont font(QStringLiteral("Consolas"), points);
    // The hint asks for a fixed-width substitute when Consolas is not installed, so columns in the
    // text still line up.
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace corvanta::palette
