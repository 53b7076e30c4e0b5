// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/ui_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corvanta {

UiQueue::UiQueue() : receiver_(new QObject) {}

std::shared_ptr<UiQueue> UiQueue::create() { return std::shared_ptr<UiQueue>(new UiQueue); }

UiQueue::~UiQueue() {
    // The last owner may be a worker thread; deleteLater hands the receiver back to its own
    // thread, and drops any events still queued for it. While the application itself is being
    // torn down there is no loop left to hand it to, and posting then would deadlock: the
    // process is ending, so the receiver is simply left.
    if (QCoreApplication::instance() && !QCoreApplication::closingDown()) receiver_->deleteLater();
}

void UiQueue::post_to_ui(std::function<void()> action) {
    if (closed()) return;
    QMetaObject::invokeMethod(
        receiver_,
        // A weak reference: a queued action must never be what keeps the queue alive, or the
        // queue could end inside Qt's own clean-up of undelivered events.
        [weak = weak_from_this(), action = std::move(action)] {
            const auto self = weak.lock();
            if (self && !self->closed()) action();
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta
