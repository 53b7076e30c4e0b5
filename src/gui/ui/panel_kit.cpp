// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/panel_kit.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/ui/palette.h"

namespace corvanta::kit {

QVBoxLayout* make_panel_layout(QWidget* panel) {
    panel->setObjectName(panel->objectName().isEmpty() ? QStringLiteral("panel")
                                                       : panel->objectName());
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(palette::kPage));
    panel->setPalette(pal);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QGroupBox* add_standard_section(QWidget* panel, const QString& caption, bool grows) {
    auto* section = new QGroupBox(caption, panel);
    section->setFont(palette::arial(13, true));
    section->setStyleSheet(
        QStringLiteral(
            "QGroupBox { background: %1; border: 2px groove #c8cbcf; border-radius: 2px;"
            " margin-top: 14px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: 10px; padding: 0 4px; color: %2; background: %1; }")
            .arg(palette::kPage, palette::kCaption));
    auto* inner = new QVBoxLayout(section);
    inner->setContentsMargins(20, 15 + 8, 20, 15);
    inner->setSpacing(0);
    auto* layout = qobject_cast<QBoxLayout*>(panel->layout());
    layout->addWidget(section, grows ? 1 : 0);
    layout->addSpacing(20);
    return section;
}

QWidget* add_control_row(QWidget* panel) {
    auto* row = new QWidget(panel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    layout->addStretch(1);
    auto* panel_layout = qobject_cast<QBoxLayout*>(panel->layout());
    panel_layout->addWidget(row);
    panel_layout->addSpacing(20);
    return row;
}

QString spoken_caption(const QString& caption) {
    QString text = caption.trimmed();
    // A leading emoji marker is decoration; screen readers would spell out its name.
    const qsizetype space = text.indexOf(u' ');
    if (space > 0 && !text.at(0).isLetterOrNumber())
        text = text.mid(space + 1);
    while (text.endsWith(u':') || text.endsWith(u'：'))
        text.chop(1);
    return text;
}

namespace {

// A disabled button keeps its own background and shows its text faded into it, so a table
// of buttons keeps its colours while a job runs; only the text says "not now".
QString dimmed(const QString& foreground, const QString& background) {
    const QColor fg(foreground);
    const QColor bg(background);
    const auto mix = [](int a, int b) { return (a * 45 + b * 55) / 100; };
    return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()))
        .name();
}

}  // namespace

void style_button(QPushButton* button, const QString& background, const QString& foreground,
                  const QFont& font, int pad_x, int pad_y) {
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // Enter presses a focused button as Space does (outside dialogs Qt leaves Enter to them).
    button->setAutoDefault(true);
    button->setProperty("background", background);
    button->setProperty("foreground", foreground);
    button->setProperty("disabled_foreground", dimmed(foreground, background));
    // The 2 px border is always there, transparent until hover or keyboard focus colours it,
    // so the mark never changes the button's size. It is taken from the padding, which keeps
    // the buttons the size they had.
    const int border = 2;
    const int inner_x = std::max(0, pad_x - border);
    const int inner_y = std::max(0, pad_y - border);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %7px solid transparent;"
                       " border-radius: 3px; padding: %3px %4px; }"
                       "QPushButton:hover { border-color: rgba(0,0,0,60); }"
                       "QPushButton:focus { border-color: %8; }"
                       "QPushButton:pressed { padding-top: %5px; padding-bottom: %6px; }"
                       "QPushButton:disabled { color: %9; }")
            .arg(background, foreground)
            .arg(inner_y)
            .arg(inner_x)
            .arg(inner_y + 1)
            .arg(std::max(0, inner_y - 1))
            .arg(border)
            .arg(palette::kText, dimmed(foreground, background)));
}

QPushButton* add_action_button(QWidget* control_row, const QString& text, const QString& background,
                               const QString& foreground, bool enabled) {
    auto* button = new QPushButton(text, control_row);
    style_button(button, background, foreground, palette::arial(12, true), 25, 12);
    button->setEnabled(enabled);
    auto* layout = qobject_cast<QHBoxLayout*>(control_row->layout());
    layout->insertWidget(layout->count() - 1, button);  // before the trailing stretch
    return button;
}

void disable_keeping_focus(QPushButton* button, QWidget* next) {
    if (button->hasFocus()) {
        if (next && next->isEnabled() && next->isVisible() &&
            (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            next->setFocus(Qt::OtherFocusReason);
        else
            button->clearFocus();
    }
    button->setEnabled(false);
}

void hand_over(QPushButton* off, QPushButton* on) {
    on->setEnabled(true);
    disable_keeping_focus(off, on);
}

FileRow add_file_row(QGroupBox* section, const QString& caption) {
    auto* row = new QWidget(section);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    auto* label = new QLabel(caption, row);
    label->setFont(palette::arial(11));
    FileRow file_row;
    file_row.entry = new QLineEdit(row);
    file_row.entry->setFont(palette::arial(10));
    file_row.entry->setMinimumWidth(file_row.entry->fontMetrics().averageCharWidth() * 60);
    file_row.browse = new QPushButton(QStringLiteral("浏览"), row);
    // Every tab has two "浏览" buttons; a screen reader needs to say which file each picks.
    const QString what = spoken_caption(caption);
    label->setBuddy(file_row.entry);
    file_row.entry->setAccessibleName(what);
    file_row.browse->setAccessibleName(QStringLiteral("浏览 (%1)").arg(what));
    style_button(file_row.browse, palette::kAccent, palette::kWhite, palette::arial(10), 20, 3);
    layout->addWidget(label);
    layout->addSpacing(15);
    layout->addWidget(file_row.entry, 1);
    layout->addSpacing(15 + 5);
    layout->addWidget(file_row.browse);
    section->layout()->addWidget(row);
    return file_row;
}

RadioRow::RadioRow(const QString& caption, const Options& options, int gap_after_option,
                   QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    auto* label = new QLabel(caption, this);
    label->setFont(palette::arial(11, true));
    layout->addWidget(label);
    layout->addSpacing(20);
    int index = 0;
    for (const auto& [text, value] : options) {
        auto* button = new QRadioButton(text, this);
        button->setAccessibleDescription(spoken_caption(caption));
        button->setFont(palette::arial(10));
        QPalette pal = button->palette();
        pal.setColor(QPalette::Text, QColor(palette::kAccent));  // the chosen option's dot
        button->setPalette(pal);
        button->installEventFilter(this);
        group_->addButton(button, index++);
        values_.push_back(value);
        layout->addWidget(button);
        layout->addSpacing(gap_after_option);
    }
    layout->addStretch(1);
    // The bound value follows the checked state however it changes: a click, the arrow keys,
    // a screen reader's toggle action or code. Only a change the user makes is announced.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked)
            return;
        value_ = values_.at(static_cast<size_t>(id));
        if (!setting_)
            Q_EMIT value_changed(value_);
    });
}

bool RadioRow::eventFilter(QObject* watched, QEvent* event) {
    // Tab enters a row at its chosen option, as desktop toolkits do (Qt would enter at the
    // first); the arrow keys then move between the options.
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QAbstractButton* chosen = group_->checkedButton();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
            chosen != nullptr && chosen != watched) {
            chosen->setFocus(reason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RadioRow::set_value(const QVariant& value) {
    setting_ = true;
    group_->setExclusive(false);
    for (size_t i = 0; i < values_.size(); ++i) {
        group_->button(static_cast<int>(i))->setChecked(values_[i] == value);
    }
    group_->setExclusive(true);
    setting_ = false;
    value_ = value;
}

RadioRow* add_radio_row(QGroupBox* section, const QString& caption,
                        const RadioRow::Options& options, int gap_after_option) {
    auto* row = new RadioRow(caption, options, gap_after_option, section);
    section->layout()->addWidget(row);
    return row;
}

}  // namespace corvanta::kit
