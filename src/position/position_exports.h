// What the poll published, handed to the host: sky position, raw counts and the right-ascension
// travel in arc seconds from the controller's PEC counter. None of these talks to the controller.
#pragma once
#include <cstdint>

#include "state/driver_state.h"

namespace vexa::position {

double GetAlpha(DriverState& state);
double GetDelta(DriverState& state);
void GetRawCounts(DriverState& state, int32_t& ra, int32_t& dec);

// Starts the travel at the counter's own place in its cycle; returns 0.
double ResetArcsecTravel(DriverState& state);
// Adds the counter's forward motion since the last reading (at most one cycle) and returns the
// travel in arc seconds. Raises on a resolution of 0.
double ArcsecTravel(DriverState& state);

}  // namespace vexa::position
