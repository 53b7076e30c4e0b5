// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/task_panel.h"

#include <cmath>

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/ui/palette.h"
#include "gui/ui/panel_kit.h"

namespace corvanta {

void LogPane::wheelEvent(QWheelEvent* event) {
    QPlainTextEdit::wheelEvent(event);
    // The base class may leave the event ignored, for example when the pane is already scrolled to
    // its end, and Qt would then pass it to the parent. Accepting has to come after the base call,
    // which could otherwise undo it.
    event->accept();
}

TaskPanel::TaskPanel(QObject* parent) : QObject(parent) {}

// Creates the bar and label that update_status, set_progress and status_text use without a null
// check, so it must run before any of them.
QGroupBox* TaskPanel::create_progress_section(QWidget* panel, const QString& caption) {
    QGroupBox* section = kit::add_standard_section(panel, caption);
    progress_var_ = 0.0;
    progress_bar_ = new QProgressBar(section);
    progress_bar_->setRange(0, 1000);  // tenths of a percent, so small steps still show
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setMinimumWidth(700);
    progress_bar_->setFixedHeight(22);
    status_label_ = new QLabel(QStringLiteral("就绪"), section);
    status_label_->setFont(palette::arial(11));
    status_label_->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(palette::kNeutral, palette::kPage));
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The bar names its tab; the label's own text is the status a screen reader reads out.
    progress_bar_->setAccessibleName(kit::spoken_caption(caption));
    status_label_->setAccessibleDescription(kit::spoken_caption(caption));
    section->layout()->addWidget(progress_bar_);
    qobject_cast<QVBoxLayout*>(section->layout())->addSpacing(15);
    section->layout()->addWidget(status_label_);
    return section;
}

QGroupBox* TaskPanel::create_log_section(QWidget* panel, const QString& caption) {
    QGroupBox* section = kit::add_standard_section(panel, caption, /*grows=*/true);
    log_text_ = new LogPane(section);
    log_text_->setFont(palette::consolas(10));
    log_text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text_->setAccessibleName(kit::spoken_caption(caption));
    // Tab leaves the pane for the next control, as everywhere else on the page; without this
    // a keyboard user who tabs into the log is caught there.
    log_text_->setTabChangesFocus(true);
    log_text_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; }")
                                 .arg(palette::kText, palette::kLight));
    // Measured after setFont, so the minimum of 90 average characters by 8 lines follows the log
    // font; a fixed number of pixels comes on top.
    const QFontMetrics metrics(log_text_->font());
    log_text_->setMinimumSize(metrics.averageCharWidth() * 90 + 24, metrics.lineSpacing() * 8 + 12);
    auto* clear = new QPushButton(QStringLiteral("清空日志"), section);
    kit::style_button(clear, palette::kNeutral, palette::kWhite, palette::arial(10), 6, 3);
    clear->setAccessibleName(QStringLiteral("清空日志 (%1)").arg(kit::spoken_caption(caption)));
    // With the panel as context object, the connection ends when the panel is destroyed, even if
    // the button lives on in its section.
    connect(clear, &QPushButton::clicked, this, [this] { clear_log(); });
    auto* layout = qobject_cast<QVBoxLayout*>(section->layout());
    layout->addWidget(log_text_, 1);
    layout->addSpacing(15);
    layout->addWidget(clear, 0, Qt::AlignRight);
    return section;
}

void TaskPanel::log(const QString& message) {
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // A separate cursor on the document does the insertion, so text the user has selected in the
    // pane is not replaced. insertText takes plain text, so markup in a message shows literally.
    QTextCursor cursor(log_text_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("[%1] %2\n").arg(stamp, message));
    log_text_->verticalScrollBar()->setValue(log_text_->verticalScrollBar()->maximum());
}

void TaskPanel::update_status(const QString& message, std::optional<double> progress) {
    status_label_->setText(message);
    if (progress) set_progress(*progress);
}

void TaskPanel::set_progress(double progress) {
    // The value is stored as given and only the bar is limited: 120 leaves progress_var() at 120
    // with the bar full at 1000.
    progress_var_ = progress;
    const double clamped = std::clamp(progress, 0.0, 100.0);
    // Percent become tenths with rounding: 42.37 gives 423.7 and so 424, where a plain cast would
    // cut it to 423.
    progress_bar_->setValue(static_cast<int>(std::lround(clamped * 10.0)));
}

void TaskPanel::clear_log(QPlainTextEdit* log_widget) { log_widget->clear(); }

QString TaskPanel::status_text() const { return status_label_->text(); }

QString TaskPanel::log_contents() const { return log_text_->toPlainText(); }

}  // namespace corvanta
