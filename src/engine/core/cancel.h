// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>

#include "engine/core/failure.h"

namespace corvanta {

// Set from the UI thread (directly, never through a queued call, which would only arrive after
// the job had ended) and polled by the job between frames and while it waits for a child process.
class CancelToken {
public:
    void cancel() { flag_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_.load(std::memory_order_relaxed); }
    // Unwinds the job with Cancelled when the user has asked it to stop.
    void throw_if_cancelled() const {
        if (cancelled()) throw Cancelled();
    }

private:
    std::atomic<bool> flag_{false};
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

inline CancelTokenPtr make_cancel_token() { return std::make_shared<CancelToken>(); }

}  // namespace corvanta
