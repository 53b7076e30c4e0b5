#include "gui/ui/panel_kit.h"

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
    section->setStyleSheet(QStringLiteral(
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

void style_button(QPushButton* button, const QString& background, const QString& foreground,
                  const QFont& font, int pad_x, int pad_y) {
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 3px; padding: %3px %4px; }"
                       "QPushButton:hover { border: 1px solid rgba(0,0,0,60); }"
                       "QPushButton:pressed { padding-top: %5px; padding-bottom: %6px; }"
                       "QPushButton:disabled { color: rgba(255,255,255,150);"
                       " background: #b8bec4; }")
            .arg(background, foreground)
            .arg(pad_y)
            .arg(pad_x)
            .arg(pad_y + 1)
            .arg(std::max(0, pad_y - 1)));
}

QPushButton* add_action_button(QWidget* control_row, const QString& text,
                               const QString& background, const QString& foreground,
                               bool enabled) {
    auto* button = new QPushButton(text, control_row);
    style_button(button, background, foreground, palette::arial(12, true), 25, 12);
    button->setEnabled(enabled);
    auto* layout = qobject_cast<QHBoxLayout*>(control_row->layout());
    layout->insertWidget(layout->count() - 1, button);  // before the trailing stretch
    return button;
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
        button->setFont(palette::arial(10));
        QPalette pal = button->palette();
        pal.setColor(QPalette::Text, QColor(palette::kAccent));  // the chosen option's dot
        button->setPalette(pal);
        group_->addButton(button, index++);
        values_.push_back(value);
        layout->addWidget(button);
        layout->addSpacing(gap_after_option);
    }
    layout->addStretch(1);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        value_ = values_.at(static_cast<size_t>(id));
        Q_EMIT value_changed(value_);
    });
}

void RadioRow::set_value(const QVariant& value) {
    value_ = value;
    group_->setExclusive(false);
    for (size_t i = 0; i < values_.size(); ++i) {
        group_->button(static_cast<int>(i))->setChecked(values_[i] == value);
    }
    group_->setExclusive(true);
}

RadioRow* add_radio_row(QGroupBox* section, const QString& caption,
                        const RadioRow::Options& options, int gap_after_option) {
    auto* row = new RadioRow(caption, options, gap_after_option, section);
    section->layout()->addWidget(row);
    return row;
}

}  // namespace corvanta::kit
