#include "axis/pulse_stops.h"

#include <algorithm>
#include <chrono>

namespace vexa::motion {

namespace {

// An exchange is held back while a stop is due within its length and this margin (the stop's
// handler wakes, reads the move speeds and takes the line).
constexpr double kYieldMarginSeconds = 0.002;
// ... but not for a stop that has not gone out this long after its time (a stalled line or a
// handler that failed): the caller then goes on.
constexpr double kYieldLimitSeconds = 0.05;
constexpr double kStillClockSeconds = 1.0;

std::chrono::microseconds microseconds(double seconds) {
    return std::chrono::microseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e6) + 1);
}

}  // namespace

void YieldToPulseStops(DriverState& state, double exchange_seconds) {
    const platform::Clock& clock = *state.platform.clock;
    // A clock that moves only when told to does not move while everyone waits: the hold then
    // ends after this much real time.
    const auto longest = microseconds(kStillClockSeconds);
    std::chrono::steady_clock::time_point give_up{};
    for (;;) {
        const uint64_t seen = state.PulseStopDue.Version();
        const double due = state.PulseStopDue.Earliest();
        if (due <= 0) return;
        const double t = clock.seconds();
        if (due > t + exchange_seconds + kYieldMarginSeconds || t > due + kYieldLimitSeconds) return;
        const auto real_now = std::chrono::steady_clock::now();
        if (give_up == std::chrono::steady_clock::time_point{}) give_up = real_now + longest;
        if (real_now >= give_up) return;
        // Woken as soon as the stop was sent (its entry cleared) or another was set.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(give_up - real_now);
        state.PulseStopDue.WaitForChange(seen, std::min(left, microseconds(due + kYieldLimitSeconds - t)));
    }
}

}  // namespace vexa::motion
