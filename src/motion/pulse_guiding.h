// Guide pulses: a correction-speed move of one axis for a given number of milliseconds, ended
// either by the axis's pulse timer (the host's call returns at once) or by sleeping in the
// host's call.
//
// Durations and directions are the low 16 bits of the host's arguments. A non-zero RA direction
// moves with direction code 3, zero with code 2; a non-zero DEC direction uses code 1, zero
// code 0; always speed code 2 and never the pier-side exchange of the DEC directions.
//
// A pulse is refused (false, nothing sent) before the connection and while a requested axis is
// busy with a slew or a pending backlash compensation: a correction sent into a GoTo would
// corrupt it, and one delayed until the slew ends would correct an error measured long before.
//
// The stop is timed so that the controller receives the end of the stop frame when the
// duration has passed since it received the end of the start frame. Both frames are eight bytes
// to the same device, so the stop goes out the start frame's exchange time (from writing it to
// reading its acknowledge) before the end of the pulse, counted from the end of that exchange:
// whatever part of the exchange the line and the controller take, the pulse on the wire is the
// duration asked. The exchange time is learnt per device (the start's move exchange less the
// status exchange before it), from the frame's wire time before any measurement. The timer ticks
// kEarlyTickSeconds before the stop is due and its handler sleeps the rest to the millisecond
// (Clock::sleep_until), so that a late tick does not make a late stop; a new pulse of the axis
// that waits for the axis at that tick takes the axis over, as it does before the tick. A poll
// holds back its next exchange while a stop is due (YieldToPulseStops).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "state/driver_state.h"
#include "link/hires_timer.h"

namespace vexa::motion {

// Wire times at 19200 baud, 10 bits a byte: a status request (2 bytes) or a frame (8 bytes), and
// the one-byte reply.
inline constexpr double kByteSeconds = 10.0 / 19200.0;
inline constexpr double kStatusExchangeWireSeconds = 3 * kByteSeconds;
inline constexpr double kFrameExchangeWireSeconds = 9 * kByteSeconds;
// How much earlier than its stop a pulse timer ticks; the handler sleeps the rest. (A timer
// that ticks much earlier starts a short pulse's timer at a millisecond's interval, whose ticks
// crowd the system's timer thread.)
inline constexpr double kEarlyTickSeconds = 0.003;
// A measured exchange is taken within [0, this]: a longer one was a retry or a stalled line,
// not what the next exchange will take.
inline constexpr double kLongestExchangeSeconds = 0.2;

// The time one kind of exchange takes with one device: the shortest of the last few
// measurements (a busy system only ever makes an exchange look slower, and a device that
// answers later than before shows within a few pulses), or the wire time before any.
class ExchangeEstimate {
public:
    explicit ExchangeEstimate(double wire_seconds) : wire_seconds_(wire_seconds) {}
    // Notes a measurement (clamped to [0, kLongestExchangeSeconds]) and returns the estimate.
    double Add(double measured);
    double Seconds() const;

private:
    static constexpr size_t kKept = 8;
    const double wire_seconds_;
    mutable std::mutex mutex_;
    std::array<double, kKept> kept_{};
    size_t count_ = 0, next_ = 0;
};

// The timer of one axis's guide pulse: one shot, its tick stops the axis.
class TTimerPulse final : public link::THiResTimer {
public:
    TTimerPulse(DriverState& state, std::string name, bool stop_alpha, bool stop_decli);
    ~TTimerPulse() override;

    const bool StopOrderAlpha;
    const bool StopOrderDecli;
    // Set from the pulse's start until its stop was sent.
    std::atomic<bool> IsPulse{false};

    // Held while a pulse of this axis starts and while its stop runs, so that a new pulse and
    // the end of the previous one never interleave.
    std::mutex& PulseLock() { return pulse_lock_; }

    // When the stop is to be sent, seconds on the driver's clock: the tick comes a little
    // earlier and the handler sleeps the rest on its own thread. Guarded by PulseLock.
    double StopAt = 0;

    // The device's exchange times, seconds: a status request and a frame, each from writing the
    // request to reading its reply. Any thread.
    ExchangeEstimate StatusExchange{kStatusExchangeWireSeconds};
    ExchangeEstimate FrameExchange{kFrameExchangeWireSeconds};

    // This timer's axis in the state's PulseStopDue: when the running pulse's stop is due.
    const size_t StopDueAxis;

    // Pulse requests of this axis waiting for PulseLock: the handler gives its stop up to them.
    std::atomic<int32_t> RestartsWaiting{0};
    // Set when the handler gave its stop up to a waiting request, until that request arms the
    // timer again or, when it starts no move, hands the stop back (the timer ticks at once).
    std::atomic<bool> StopAbandoned{false};

private:
    void TimerEvent();
    // Waits for StopAt; false, at once, when a new pulse of this axis waits for the lock.
    bool WaitForStopTime();

    DriverState& state_;
    std::mutex pulse_lock_;
};

// Resolution asked of the pulse timers, ms: the system's multimedia timer keeps to what it is
// asked, and a pulse must end within a millisecond, not within a coarse 50 ms slot.
inline constexpr int kPulseTimerResolutionMs = 1;

// Creates both pulse timers, disabled (connection).
void CreatePulseTimers(DriverState& state);
// Disables both pulse timers, when they exist; errors are dropped.
void DisablePulseTimers(DriverState& state) noexcept;
// Disables and frees both pulse timers (close).
void FreePulseTimers(DriverState& state) noexcept;

// The host's four arguments, of which the low 16 bits count.
struct PulseRequest {
    bool ra_positive = false, dec_positive = false;
    uint16_t ra_ms = 0, dec_ms = 0;
    static PulseRequest FromArguments(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms, uint32_t dec_ms);
};

// Starts the pulses and returns at once; the pulse timers stop them. False, and nothing sent,
// when not connected or a requested axis is busy; false on any error. Never raises.
bool PulseGuideAscom(DriverState& state, const PulseRequest& request);
// Starts the pulses and returns when both are over. False, nothing sent, when not connected or
// a requested axis is busy; controller errors pass to the caller.
bool PulseGuide(DriverState& state, const PulseRequest& request);
// True while a pulse started by PulseGuideAscom has not been stopped yet.
bool IsPulseGuiding(const DriverState& state);

}  // namespace vexa::motion
