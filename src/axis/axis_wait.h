// The busy-wait of the motion operations: one WaitStep pass (20 ms, windows kept alive on the
// main thread) while a condition holds, given up with a French error once the axis has been
// busy for longer than any real slew can take.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/driver_error.h"
#include "state/driver_state.h"
#include "link/protocol.h"

namespace vexa::motion {

// Slowest fast slewing speed a controller can hold, steps per second: the fast speed travels as
// 32 times a 16-bit step-period word, so the word is at most 65535.
inline constexpr double kSlowestFastSpeed = 32.0 * link::kStepClockHz / 65535.0;
// Gentlest acceleration (and deceleration) assumed for a controller, steps per second squared;
// its softest setting is faster.
inline constexpr double kGentlestAcceleration = 2000.0;
// Margin added to every bound, seconds.
inline constexpr double kWaitMarginSeconds = 10.0;

// The fastest speed configured for the axis (slewing, centring, corrections, guiding), steps per
// second, at least kSlowestFastSpeed.
double FastestSpeed(const DriverState& state, uint8_t axis);
// Seconds a stopping axis can still need: the deceleration from the fastest speed configured for
// it, plus the margin.
double StopLimitSeconds(const DriverState& state, uint8_t axis);
// Seconds after which a wait for the axis to be idle gives up: what the relative move in flight
// can still need at the fast speed (with its acceleration), a pending backlash correction, then
// a stop, plus the margin. An axis still busy past that is stuck or in a continuous move.
double WaitLimitSeconds(DriverState& state, uint8_t axis);
// Records a relative move sent to the axis, for the bound of the waits that follow.
void NoteMoveSent(DriverState& state, uint8_t axis, int32_t steps);

// A wait given up because a stop or a close began meanwhile.
class WaitInterrupted : public DriverError {
public:
    using DriverError::DriverError;
};

// Makes every wait under way give up (WaitInterrupted); a stop and a close call it first.
void InterruptWaits(DriverState& state);

// Passes WaitStep(tag) while busy() is true. Raises DriverError when the limit of the axis has
// passed, WaitInterrupted when a stop or a close began after the wait did; errors of busy() pass
// to the caller.
void WaitWhile(DriverState& state, std::string_view tag, uint8_t axis, const std::function<bool()>& busy);
// The same within a limit of the caller's (StopLimitSeconds for a stop).
void WaitWhileWithin(DriverState& state, std::string_view tag, uint8_t axis, double limit_seconds,
                     const std::function<bool()>& busy);

}  // namespace vexa::motion
