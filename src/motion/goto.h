// GoTo: turns a target right ascension and declination into relative step moves of both axes
// with the rules of a German mount (side of the pier, critical zones, flip on order, one axis
// started late on the delay timer) or of a fork mount, adds the backlash overshoot, and keeps
// the side of the pier and the last target. The seeker family of exports calls these.
#pragma once
#include <cstdint>

#include "state/driver_state.h"

namespace vexa::motion {

// One poll, then the hour angle and the mount coordinates (L, P) of the polled position into
// AngleHorairePointage, LongitudeHorairePointage and AnglePolairePointage.
void CalculePositionMonture(DriverState& state);

// Starts a GoTo to (alpha, delta) for a site at (latitude, longitude), radians. The fork mount's
// free-rotation rule may add 2pi to alpha in place. On a started GoTo the pointing tolerance is
// written. Returns true when the GoTo started or the user abandoned a flip on order; false when
// the first poll failed. Refuses bad input, and a GoTo before connecting, with DriverError
// before anything moves or changes. The park sequence calls this too.
bool InitTelescopeSeeker(DriverState& state, double& alpha, double delta, double latitude, double longitude,
                         double& tolerance);

// Where a GoTo stands. One axis moving while the other waits on the delay timer reads
// AxisWaiting; an axis moving, Slewing; both at rest with the backlash overshoot still to be
// taken back, CompensationPending; at rest while the park sequence goes on between its slews,
// Parking.
enum class GotoPhase { Idle, Slewing, AxisWaiting, CompensationPending, Parking };

// Reads the phase from the delay and backlash timers, the status of the axes (the right
// ascension's, then the declination's unless the first is busy) and the park flag.
GotoPhase ReadGotoPhase(DriverState& state);
// The GoTo itself is over: nothing moves or waits (the park sequence may go on).
constexpr bool GotoOver(GotoPhase phase) { return phase == GotoPhase::Idle || phase == GotoPhase::Parking; }

// GotoOver(ReadGotoPhase()): true when neither axis is busy, no backlash compensation is
// pending and no axis waits on the delay timer.
bool EndTelescopeSeeker(DriverState& state);

// 0: not a German mount; 1: a GoTo to alpha now would end flipped; 2: unflipped.
int32_t GetMountAfterPointing(DriverState& state, double longitude, double alpha);

// Abandons the delayed axis and the backlash compensation and stops both axes.
bool StopSlewingSeeker(DriverState& state);

}  // namespace vexa::motion
