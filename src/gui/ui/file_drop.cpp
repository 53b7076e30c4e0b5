// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace corvanta {

FileDrop::FileDrop(QWidget* tab, Handler on_file) : QObject(tab), on_file_(std::move(on_file)) {}

FileDrop* FileDrop::install(QWidget* tab, Handler on_file) {
    auto* drop = new FileDrop(tab, std::move(on_file));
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
            on_file_(path);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace corvanta
