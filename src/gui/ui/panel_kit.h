// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

// The small kit every tab is built from: standard sections, file rows, radio rows, action
// buttons and control rows, all in the program's palette and fonts.
namespace corvanta::kit {

// A caption as a screen reader should say it: without the emoji marker in front and the
// colon behind ("📊 视频处理进度" → "视频处理进度", "输入视频:" → "输入视频").
QString spoken_caption(const QString& caption);

// A tab panel: a plain page-coloured widget whose sections stack top to bottom.
QVBoxLayout* make_panel_layout(QWidget* panel);

// A captioned group frame appended to `panel`'s layout with a 20 px gap after it. Its own
// layout is a QVBoxLayout with the section padding.
QGroupBox* add_standard_section(QWidget* panel, const QString& caption, bool grows = false);

// A frame without caption holding action buttons from left to right.
QWidget* add_control_row(QWidget* panel);

// Sets colours, font and padding of any push button.
void style_button(QPushButton* button, const QString& background, const QString& foreground,
                  const QFont& font, int pad_x, int pad_y);

// An action button appended to a control row (15 px gap between buttons).
QPushButton* add_action_button(QWidget* control_row, const QString& text, const QString& background,
                               const QString& foreground, bool enabled);

// Switches `button` off. When it has the keyboard focus it hands it to `next` first (the control
// that has just become useful: the stop after a start, the start after the end), or keeps it
// nowhere when `next` cannot take it. Left to itself Qt passes the focus along the row, to a
// reset that a second Enter would then press.
void disable_keeping_focus(QPushButton* button, QWidget* next);
// Switches `on` on and `off` off, the focus going from one to the other (a start to its stop
// and back).
void hand_over(QPushButton* off, QPushButton* on);

// One line of a file-row section: caption, path entry and "浏览" button.
struct FileRow {
    QLineEdit* entry = nullptr;
    QPushButton* browse = nullptr;
};
FileRow add_file_row(QGroupBox* section, const QString& caption);

// A bold caption and a group of mutually exclusive options bound to one value.
class RadioRow : public QWidget {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<QString, QVariant>>;  // shown text, value
    RadioRow(const QString& caption, const Options& options, int gap_after_option,
             QWidget* parent = nullptr);

    QVariant value() const { return value_; }
    // Checks the option with that value; a value that matches none leaves none checked.
    // Setting the value from code does not emit value_changed.
    void set_value(const QVariant& value);
    QAbstractButton* option(int index) const { return group_->button(index); }
    int option_count() const { return static_cast<int>(values_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // The user chose another option (by mouse, keyboard or an accessibility action).
    void value_changed(const QVariant& value);

private:
    QButtonGroup* group_;
    std::vector<QVariant> values_;
    QVariant value_;
    bool setting_ = false;
};

RadioRow* add_radio_row(QGroupBox* section, const QString& caption,
                        const RadioRow::Options& options, int gap_after_option);

}  // namespace corvanta::kit
