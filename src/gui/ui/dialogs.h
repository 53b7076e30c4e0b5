// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "engine/platform/output_policy.h"

class QWidget;

namespace corvanta {

// Every box and file dialog the window shows goes through this, so tests can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const QString& title, const QString& message) = 0;
    virtual void show_info(const QString& title, const QString& message) = 0;
    // How a question's Enter answers: OK, or Cancel where OK would take something of the
    // user's (replacing a photo), so that a key pressed twice never does that.
    enum class Default { Ok, Cancel };
    // true for OK, false for Cancel.
    virtual bool ask_ok_cancel(const QString& title, const QString& message,
                               Default default_button = Default::Ok) = 0;
    // The question about outputs that are already there: "替换", "跳过" or "取消", the last
    // the default and the answer of Escape, so that no key pressed by habit replaces a file.
    virtual ExistingAnswer ask_replace_skip_cancel(const QString& title,
                                                   const QString& message) = 0;
    // Filters as shown, e.g. "视频文件 (*.mp4 *.avi)". An empty result means cancelled.
    virtual QString open_file(const QString& title, const QStringList& filters) = 0;
    // Several files picked at once; empty when cancelled. One that picks a file at a time
    // answers with that one.
    virtual QStringList open_files(const QString& title, const QStringList& filters) {
        const QString path = open_file(title, filters);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    // `default_suffix` without the dot ("mp4"), added when the typed name has none.
    virtual QString save_file(const QString& title, const QString& default_suffix,
                              const QStringList& filters) = 0;
};

// The real thing: QMessageBox and QFileDialog over the main window.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void show_error(const QString& title, const QString& message) override;
    void show_info(const QString& title, const QString& message) override;
    bool ask_ok_cancel(const QString& title, const QString& message,
                       Default default_button = Default::Ok) override;
    ExistingAnswer ask_replace_skip_cancel(const QString& title, const QString& message) override;
    QString open_file(const QString& title, const QStringList& filters) override;
    QStringList open_files(const QString& title, const QStringList& filters) override;
    QString save_file(const QString& title, const QString& default_suffix,
                      const QStringList& filters) override;

private:
    // The file a dialog's choice names: the dialog shows a name whose bytes are no UTF-8 with
    // U+FFFD and hands back that text; the entry it stands for is found by its bytes. Empty,
    // after a box that says why, when several entries read the same.
    QString real_name(const QString& chosen);
    QWidget* parent_;
};

// "所有文件": Qt's "*.*" would hide names without a dot, so every file is "*" here.
QString all_files_filter();
// The file types the tabs open and write, shared by their dialogs.
QString video_files_filter();
QString picture_files_filter();
QString mp4_files_filter();

}  // namespace corvanta
