// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "engine/platform/files.h"
#include "engine/platform/paths.h"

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
    return local_files(mime).value(0);
}

QStringList FileDrop::local_files(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    // The name's own bytes, percent-decoded from the URL: toLocalFile() reads them as UTF-8
    // and turns a GBK name's bytes into U+FFFD, a name no file has.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << path_from_bytes(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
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
            const QStringList paths = local_files(drop->mimeData());
            if (paths.isEmpty())
                return false;
            drop->acceptProposedAction();
            if (on_files_ && (paths.size() > 1 || is_folder(paths.front())))
                on_files_(paths);
            else
                on_file_(paths.front());
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace corvanta
