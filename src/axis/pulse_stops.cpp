#include "axis/pulse_stops.h"

namespace vexa::motion {

namespace {

// An exchange is held back while a stop is due within its length and this margin (the stop's
// handler wakes, reads the move speeds and takes the line).
constexpr double kYieldMarginSeconds = 0.002;
// ... but not for a stop that has not gone out this long after its time (a stalled line or a
// handler that failed): the caller then goes on.
constexpr double kYieldLimitSeconds = 0.05;

double earliest_due(const DriverState& state) {
    double due = 0;
    for (const std::atomic<double>& stop : state.PulseStopDue) {
        const double d = stop.load();
        if (d > 0 && (due == 0 || d < due)) due = d;
    }
    return due;
}

}  // namespace

void YieldToPulseStops(DriverState& state, double exchange_seconds) {
    for (double due = earliest_due(state); due > 0; due = earliest_due(state)) {
        const double t = state.platform.clock->seconds();
        if (due > t + exchange_seconds + kYieldMarginSeconds || t > due + kYieldLimitSeconds) return;
        state.platform.clock->sleep_ms(1);
    }
}

}  // namespace vexa::motion
