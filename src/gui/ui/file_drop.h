// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

namespace corvanta {

// Lets a whole tab take a file dropped from the desktop: dropped anywhere on it (its input
// entry included), the first local file goes to `on_file`, which runs the same steps as
// choosing that file with "浏览". A tab that takes several files at once gives `on_files` too:
// several files, or a folder, then go there together.
class FileDrop : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& path)>;
    using ManyHandler = std::function<void(const QStringList& paths)>;
    static FileDrop* install(QWidget* tab, Handler on_file, ManyHandler on_files = {});

    // The local file a drag carries, or empty when it carries none.
    static QString local_file(const QMimeData* mime);
    // Every local file or folder it carries.
    static QStringList local_files(const QMimeData* mime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileDrop(QWidget* tab, Handler on_file, ManyHandler on_files);
    Handler on_file_;
    ManyHandler on_files_;
};

}  // namespace corvanta
