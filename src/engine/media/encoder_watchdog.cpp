// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/encoder_watchdog.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/core/failure.h"

namespace corvanta {

QString encoder_stalled_text(const std::string& encoder, std::chrono::milliseconds patience) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
    return QStringLiteral(
               "编码器 %1 已有 %2 秒不再接收帧，任务已中止（可换用其他编码器或预设再试）")
        .arg(QString::fromStdString(encoder))
        .arg(std::max<long long>(1, seconds));
}

// What the encoder's thread and the waiting job share; the thread holds it too, so that a
// thread left inside a call still has it after the watchdog is gone.
struct EncoderWatchdog::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::function<void()>> task;
    bool busy = false;  // a task taken and not yet done
    bool quit = false;
    std::function<void()> cleanup;  // of a given-up call, once it is over
    std::exception_ptr error;
    std::chrono::steady_clock::time_point last_beat;
};

EncoderWatchdog::EncoderWatchdog(std::string encoder, std::chrono::milliseconds patience,
                                 std::chrono::milliseconds stop_grace)
    : shared_(std::make_shared<Shared>()),
      encoder_(std::move(encoder)),
      patience_(patience),
      stop_grace_(stop_grace) {
    std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->quit || shared->task; });
            if (shared->quit)
                return;
            std::function<void()> task = std::move(*shared->task);
            shared->task.reset();
            lock.unlock();
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            shared->error = error;
            shared->busy = false;
            shared->changed.notify_all();
            if (shared->cleanup) {
                std::function<void()> cleanup = std::move(shared->cleanup);
                lock.unlock();
                cleanup();
                return;
            }
        }
    }).detach();
}

EncoderWatchdog::~EncoderWatchdog() {
    // The thread ends on its own once it sees this, at once when idle, or after the call it
    // was left inside, if that ever returns.
    const std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    shared_->changed.notify_all();
}

void EncoderWatchdog::run(const std::function<void()>& call) {
    if (abandoned_)
        throw Failure(encoder_stalled_text(encoder_, patience_));
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.task = call;
    s.busy = true;
    s.error = nullptr;
    s.last_beat = std::chrono::steady_clock::now();
    s.changed.notify_all();
    std::optional<std::chrono::steady_clock::time_point> stop_seen;
    constexpr std::chrono::milliseconds kLook{50};
    for (;;) {
        if (s.changed.wait_for(lock, kLook, [&] { return !s.busy; }))
            break;
        const auto now = std::chrono::steady_clock::now();
        if (cancel_ && cancel_->cancelled()) {
            if (!stop_seen)
                stop_seen = now;
            if (now - *stop_seen >= stop_grace_) {
                abandoned_ = true;
                throw Cancelled();
            }
        }
        if (now - s.last_beat >= patience_) {
            abandoned_ = true;
            throw Failure(encoder_stalled_text(encoder_, patience_));
        }
    }
    if (std::exception_ptr error = std::exchange(s.error, nullptr))
        std::rethrow_exception(error);
}

void EncoderWatchdog::release_when_done(std::function<void()> cleanup) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->busy) {
            shared_->cleanup = std::move(cleanup);
            return;
        }
    }
    cleanup();
}

void EncoderWatchdog::beat() {
    const std::lock_guard lock(shared_->mutex);
    shared_->last_beat = std::chrono::steady_clock::now();
}

}  // namespace corvanta
