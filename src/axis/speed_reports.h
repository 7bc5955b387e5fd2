// The speeds the host shows its user: configured speeds in multiples of the sidereal rate and in
// radians per second, and the axis speeds measured by the poll.
#pragma once
#include <array>
#include <cstdint>

#include "state/driver_state.h"

namespace vexa::motion {

// Speed of a speed kind in multiples of the sidereal rate, rounded, at least 1: kind 0 fast
// slewing, 1 slow slewing, 2 correction, 3 gives 1; another kind keeps `value` (then at least 1).
// Raises a range error when the multiple does not fit in 32 bits.
void GetSpeedAlpha(const DriverState& state, uint8_t kind, int32_t& value);
// The same for the DEC axis; errors carry the prefix "Erreur GetSpeedDelta -> ".
void GetSpeedDelta(const DriverState& state, uint8_t kind, int32_t& value);

// The ten configured speeds in radians per second, in the order: tracking AD, DEC; correction
// plus AD, DEC; correction minus AD, DEC; slow slewing AD, DEC; fast slewing AD, DEC.
// Errors carry the prefix "Erreur GetSpeed -> ".
std::array<double, 10> GetSpeedsRadians(const DriverState& state);

// Measured RA speed over the rate in force (1: tracking at that rate); 0 before any measure or
// on any error.
double CurrentSpeedRA(DriverState& state);
// Measured DEC speed in multiples of the sidereal rate; 0 before any measure, 1 on any error.
double CurrentSpeedDEC(DriverState& state);

}  // namespace vexa::motion
