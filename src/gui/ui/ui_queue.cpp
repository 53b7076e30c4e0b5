#include "gui/ui/ui_queue.h"

#include <QMetaObject>

namespace corvanta {

UiQueue::UiQueue() : receiver_(new QObject) {}

std::shared_ptr<UiQueue> UiQueue::create() { return std::shared_ptr<UiQueue>(new UiQueue); }

UiQueue::~UiQueue() {
    // The last owner may be a worker thread; deleteLater hands the receiver back to its own
    // thread, and drops any events still queued for it.
    receiver_->deleteLater();
}

void UiQueue::post_to_ui(std::function<void()> action) {
    if (closed()) return;
    QMetaObject::invokeMethod(
        receiver_,
        [self = shared_from_this(), action = std::move(action)] {
            if (!self->closed()) action();
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta
