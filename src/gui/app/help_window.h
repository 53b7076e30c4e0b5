// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QTextEdit;

namespace corvanta {

// The fixed help text: 31 lines, the first empty, the last eight blanks without a line break.
QString help_text();

// The modal help window over the main window; deletes itself when closed.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* root);
    QTextEdit* text_area() const { return text_area_; }

private:
    QTextEdit* text_area_;
};

}  // namespace corvanta
