// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace corvanta {

FileDrop::FileDrop(QWidget* tab, Handler on_file, ManyHandler on_files)
    : QObject(tab), on_file_(std::move(on_file)), on_files_(std::move(on_files)) {}

FileDrop* FileDrop::install(QWidget* tab, Handler on_file, ManyHandler on_files) {
    auto* drop = new FileDrop(tab, std::move(on_file), std::move(on_files));
    tab->setAcceptDrops(true);
    tab->installEventFilter(drop);
    // An entry would paste the file's URL as text; let the drop reach the tab instead.
    for (QLineEdit* entry : tab->findChildren<QLineEdit*>())
        entry->setAcceptDrops(false);
    return drop;
}

QString FileDrop::local_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

QStringList FileDrop::local_files(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (local_file(drag->mimeData()).isEmpty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = local_file(drop->mimeData());
            if (path.isEmpty())
                return false;
            drop->acceptProposedAction();
            const QStringList paths = local_files(drop->mimeData());
            if (on_files_ && (paths.size() > 1 || QFileInfo(path).isDir()))
                on_files_(paths);
            else
                on_file_(path);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace corvanta
