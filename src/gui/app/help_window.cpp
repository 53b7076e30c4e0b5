// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app/help_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "corvanta_version.h"
#include "gui/ui/palette.h"
#include "gui/ui/panel_kit.h"

namespace corvanta {

// Supplies the help text and the modal dialog that shows it. The constructor stacks a title band
// with the program version, a read-only text area filled from help_text, and a row with the close
// button. The dialog frees itself on closing, so it has to be created with new and nobody else may
// delete it afterwards.
QString help_text() {
    static const char* const kLines[] = {
        "",
        "🎬 Corvanta",
        "【主要功能】",
        "✅ 14倍高质量视频插帧",
        "✅ AI画质增强（避免过亮）",
        "✅ 完整音频保留技术",
        "✅ 实时视频预览播放（带音量控制）",
        "✅ 双标签页界面（视频/图片）",
        "【AI增强特色】",
        "✅ 5级AI增强算法 (提升分辨率和细节)",
        "✅ 左右对比预览",
        "✅ 实时预览效果",
        "✅ 满意后再保存",
        "【视频处理】",
        "• 插帧倍数: 2/4/8/14倍",
        "• 画质增强: 0-3级（AI温和增强）",
        "• 算法选择: 线性法/光流法 (超级算法已移除)",
        "【图片处理】",
        "• AI画质增强: 0-4级 (提升分辨率和细节)",
        "• 左右对比预览",
        "• 实时预览确认",
        "• 预览→增强→保存流程",
        "【性能优化】",
        "• 高帧率视频自动优化",
        "• 批量处理减少内存占用",
        "• 智能进度更新",
        "【安装提示】",
        "⚠️ 需要FFmpeg支持完整功能",
        "💡 安装FFmpeg可保留音频",
        "🌐 自动安装或手动配置均可",
        "        ",
    };
    QStringList lines;
    // The literals are read as UTF-8 because they hold Chinese text and emoji. Each entry becomes
    // one line of the result, in table order.
    for (const char* line : kLines) lines << QString::fromUtf8(line);
    return lines.join(u'\n');
}

HelpWindow::HelpWindow(QWidget* root) : QDialog(root), text_area_(new QTextEdit(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("帮助"));
    resize(700, 600);
    // Modal over the main window: it holds the input until it is closed.
    setWindowModality(Qt::ApplicationModal);
    // The QDialog selector keeps the page colour on the dialog itself instead of passing it down
    // to the child widgets.
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(palette::kPage));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QWidget(this);
    band->setStyleSheet(QStringLiteral("background: %1;").arg(palette::kAccent));
    auto* band_layout = new QVBoxLayout(band);
    band_layout->setContentsMargins(25, 20, 25, 20);
    auto* title = new QLabel(QStringLiteral("帮助文档"), band);
    title->setFont(palette::arial(18, true));
    title->setStyleSheet(QStringLiteral("color: white; background: %1;").arg(palette::kAccent));
    title->setAlignment(Qt::AlignCenter);
    band_layout->addWidget(title);
    // QLatin1String takes one byte per character, so the version string must stay within Latin-1.
    auto* version = new QLabel(QStringLiteral("Corvanta %1").arg(QLatin1String(kVersion)), band);
    version->setObjectName(QStringLiteral("help_version"));
    version->setFont(palette::arial(10));
    version->setStyleSheet(QStringLiteral("color: white; background: %1;").arg(palette::kAccent));
    version->setAlignment(Qt::AlignCenter);
    band_layout->addWidget(version);
    layout->addWidget(band);

    auto* text_frame = new QWidget(this);
    auto* text_layout = new QVBoxLayout(text_frame);
    text_layout->setContentsMargins(25, 25, 25, 25);
    text_area_->setFont(palette::arial(11));
    // Both colours go into a single arg call, which fills %1 with the text colour and %2 with the
    // border colour in one pass.
    text_area_->setStyleSheet(QStringLiteral("QTextEdit { color: %1; background: white;"
                                             " padding: 20px; border: 1px solid %2; }")
                                  .arg(palette::kText, palette::kBorder));
    // Together with the word wrap mode below, this breaks lines at the width of the widget, and
    // only where a word may end, so resizing the dialog reflows the text.
    text_area_->setLineWrapMode(QTextEdit::WidgetWidth);
    text_area_->setWordWrapMode(QTextOption::WordWrap);
    // Set as plain text, so line breaks are kept and characters such as < would not be taken for
    // markup.
    text_area_->setPlainText(help_text());
    text_area_->setReadOnly(true);
    text_layout->addWidget(text_area_);
    // The stretch of 1 gives the text area all the spare height when the dialog grows, while the
    // band and the button row keep theirs.
    layout->addWidget(text_frame, 1);

    auto* button_row = new QWidget(this);
    auto* button_layout = new QHBoxLayout(button_row);
    // No top margin here, because the text frame above already leaves 25 pixels at its bottom.
    button_layout->setContentsMargins(25, 0, 25, 25);
    auto* close = new QPushButton(QStringLiteral("关闭"), button_row);
    kit::style_button(close, palette::kAccent, palette::kWhite, palette::arial(11), 25, 8);
    // Closing this way also triggers the delete-on-close attribute, so the button needs no cleanup
    // of its own.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Equal stretches on both sides keep the button centred at any width.
    button_layout->addStretch(1);
    button_layout->addWidget(close);
    button_layout->addStretch(1);
    layout->addWidget(button_row);
}

}  // namespace corvanta
