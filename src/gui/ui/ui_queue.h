// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>

namespace corvanta {

// The only road from a worker thread to the window. post_to_ui() queues an action on the UI
// thread through Qt's queued invocation and returns at once; actions run one at a time in
// posting order (Qt's posted-event queue keeps that order across threads). Once close() has
// run, queued and later actions are dropped, so nothing touches a window that is gone.
class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
    // Create on the UI thread.
    static std::shared_ptr<UiQueue> create();
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    void post_to_ui(std::function<void()> action);
    // UI thread, before the widgets the actions refer to go away.
    void close() { closed_.store(true); }
    bool closed() const { return closed_.load(); }

private:
    UiQueue();
    QObject* receiver_;  // lives on the UI thread; deleted there
    std::atomic<bool> closed_{false};
};

using UiQueuePtr = std::shared_ptr<UiQueue>;

}  // namespace corvanta
