// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "engine/core/cancel.h"

namespace corvanta {

// How long an encoder may go without taking a frame or giving a packet before the job gives
// it up. The slowest presets at 4K on two cores take a few seconds a frame; an encoder that
// has deadlocked (SVT-AV1 waiting on a muxer that gave up) takes none, at 0 % CPU, for ever.
inline constexpr std::chrono::seconds kEncoderPatience{60};
// How long a stopped job waits for the encoder call it is in to come back on its own.
inline constexpr std::chrono::seconds kEncoderStopGrace{2};

// The failure of an encoder that stopped taking frames, naming it.
QString encoder_stalled_text(const std::string& encoder, std::chrono::milliseconds patience);

// Runs an encoder's calls on a thread of its own while the job's thread waits for them, so that
// the job can give up on a call that never returns: no encoder can hold a job past a stop, or
// for ever. A call given up is left running on its thread; whatever it touches must then
// outlive the call (abandoned() says so, release_when_done() frees it after), since freeing an
// encoder that a thread is still inside would only turn a hang into a crash.
class EncoderWatchdog {
public:
    explicit EncoderWatchdog(std::string encoder,
                             std::chrono::milliseconds patience = kEncoderPatience,
                             std::chrono::milliseconds stop_grace = kEncoderStopGrace);
    ~EncoderWatchdog();
    EncoderWatchdog(const EncoderWatchdog&) = delete;
    EncoderWatchdog& operator=(const EncoderWatchdog&) = delete;

    // The stop request the waits look at; none: only the patience ends them.
    void watch(const CancelToken* cancel) { cancel_ = cancel; }

    // Runs `call` on the encoder's thread and waits for it; its own exception comes back here.
    // Throws Failure (encoder_stalled_text) when `patience` passes without the call ending or
    // beating, and Cancelled when the job is stopped and the call has not ended within the
    // grace. Either way the call is abandoned.
    void run(const std::function<void()>& call);
    // Said from inside a call each time the encoder moves on (a packet came out), so that a
    // long drain at the end counts as progress, not as a stall.
    void beat();
    bool abandoned() const { return abandoned_; }
    // For a call given up on: `cleanup` (freeing what the call touches, this object with it)
    // runs once the call is over, on the encoder's thread when it comes back, or here and now
    // when it already has. A call that never comes back keeps what it touches for good.
    void release_when_done(std::function<void()> cleanup);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::string encoder_;
    std::chrono::milliseconds patience_;
    std::chrono::milliseconds stop_grace_;
    const CancelToken* cancel_ = nullptr;
    bool abandoned_ = false;
};

}  // namespace corvanta
