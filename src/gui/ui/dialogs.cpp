// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "engine/platform/files.h"

namespace corvanta {

void QtDialogs::show_error(const QString& title, const QString& message) {
    QMessageBox::critical(parent_, title, message);
}

void QtDialogs::show_info(const QString& title, const QString& message) {
    QMessageBox::information(parent_, title, message);
}

bool QtDialogs::ask_ok_cancel(const QString& title, const QString& message,
                              Default default_button) {
    const QMessageBox::StandardButton chosen =
        default_button == Default::Cancel ? QMessageBox::Cancel : QMessageBox::Ok;
    return QMessageBox::question(parent_, title, message, QMessageBox::Ok | QMessageBox::Cancel,
                                 chosen) == QMessageBox::Ok;
}

ExistingAnswer QtDialogs::ask_replace_skip_cancel(const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Question, title, message, QMessageBox::NoButton, parent_);
    // Yes and No, so the buttons stand in the order the question reads: 替换, 跳过, 取消.
    QPushButton* replace = box.addButton(QStringLiteral("替换"), QMessageBox::YesRole);
    QPushButton* skip = box.addButton(QStringLiteral("跳过"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return ExistingAnswer::Replace;
    if (box.clickedButton() == skip)
        return ExistingAnswer::Skip;
    return ExistingAnswer::Cancel;
}

QString QtDialogs::open_file(const QString& title, const QStringList& filters) {
    QFileDialog dialog(parent_, title, QString(), filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog lists no name whose bytes are no UTF-8, and as an "existing file" dialog
    // it would refuse such a name typed as other programs show it (with U+FFFD); real_name()
    // finds the file behind it. A name that leads nowhere is told by the tab ("文件不存在").
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return real_name(dialog.selectedFiles().first());
}

QStringList QtDialogs::open_files(const QString& title, const QStringList& filters) {
    // Each chosen name as open_file() takes it: a desktop dialog shows a name whose bytes are
    // no UTF-8 with U+FFFD, and the file behind that text is found the same way.
    QStringList paths;
    for (const QString& chosen : QFileDialog::getOpenFileNames(
             parent_, title, QString(), filters.join(QStringLiteral(";;")))) {
        if (const QString path = real_name(chosen); !path.isEmpty())
            paths << path;
    }
    return paths;
}

QString QtDialogs::save_file(const QString& title, const QString& default_suffix,
                             const QStringList& filters) {
    QFileDialog dialog(parent_, title, QString(), filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return real_name(dialog.selectedFiles().first());
}

QString QtDialogs::real_name(const QString& chosen) {
    QString refusal;
    const QString path = path_behind_shown_name(chosen, &refusal);
    if (!refusal.isEmpty())
        show_error(QStringLiteral("错误"), refusal);
    return path;
}

QString all_files_filter() {
    return QStringLiteral("所有文件 (*)");
}

QString video_files_filter() {
    return QStringLiteral("视频文件 (*.mp4 *.avi *.mov *.mkv *.wmv *.flv *.webm *.m4v *.mts)");
}

QString picture_files_filter() {
    return QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.webp)");
}

QString mp4_files_filter() {
    return QStringLiteral("MP4文件 (*.mp4)");
}

}  // namespace corvanta
