// The busy-wait of the motion operations: one WaitStep pass (20 ms, windows kept alive on the
// main thread) while a condition holds, given up with a French error once the axis has been
// busy for longer than any real slew can take.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "frame/driver_error.h"
#include "frame/driver_state.h"
#include "link/protocol.h"

namespace vexa::motion {

// Slowest fast slewing speed a controller can hold, steps per second: the fast speed travels as
// 32 times a 16-bit step-period word, so the word is at most 65535.
inline constexpr double kSlowestFastSpeed = 32.0 * link::kStepClockHz / 65535.0;
// Floor of the bound, seconds, for axes of small resolution.
inline constexpr double kMinimumWaitSeconds = 600.0;

// Seconds after which a wait on the axis gives up: half a turn of the axis at the slowest fast
// slewing speed, at least kMinimumWaitSeconds.
double WaitLimitSeconds(const DriverState& state, uint8_t axis);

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

}  // namespace vexa::motion
