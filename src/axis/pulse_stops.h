// The poll's courtesy to guide pulses: its next exchange waits while a pulse's stop is due.
#pragma once
#include "state/driver_state.h"

namespace vexa::motion {

// Called by the poll before each of its exchanges, which may take up to `exchange_seconds`: when
// a pulse's stop is due before that exchange would be over, waits until the stop was sent (at
// most a little past its time), so that the stop never waits behind the poll. The wait does not
// move the driver's clock: it ends when the pulse clears its stop.
void YieldToPulseStops(DriverState& state, double exchange_seconds);

}  // namespace vexa::motion
