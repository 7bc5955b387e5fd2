// Tracking off and on again for the front ends without windows. The core's stop-all halts the
// right-ascension axis with 'P', which the controller keeps as its park flag: a front end that
// used it to switch tracking off would find the mount "parked" at the next connection. Tracking
// stops here the way stop-all stops the declination axis, with a zero rate, and the park flag
// stays as it is.
#pragma once

#include "state/driver_state.h"

namespace vexa::service {

// The rate corrections switched off with tracking (the poll would otherwise send the corrected
// rate again at its next pass and restart the axis).
struct PausedCorrections {
    bool king = false;
    bool pec = false;
};

// Waits for each axis to come to rest, then sends a zero rate ('R' 0) to right ascension and to
// declination. King and PEC corrections are switched off; what was on is returned.
PausedCorrections StopTracking(DriverState& state);

// Tracking back on: the PEC correction switched off with it comes back (King comes back as its
// track mode's rate); `paused` is emptied.
void RestoreCorrections(DriverState& state, PausedCorrections& paused);

// True when the controller's right-ascension device is not parked and runs no rate (standing):
// tracking was switched off before this connection. False when its status cannot be read.
bool TrackingStopped(DriverState& state);

}  // namespace vexa::service
