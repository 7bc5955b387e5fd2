// Tying the encoders to the sky.
#pragma once
#include "state/driver_state.h"

namespace vexa::position {

// Records the encoder counts and axis angles for the given sky position (radians). False, with
// nothing changed, while the right-ascension axis moves, a backlash correction is pending, or the
// encoders cannot be read.
bool CalibrateCodeursDevice(DriverState& state, double alpha, double delta);
// The same on the position the close stored: its declination is the mount's, which on a German
// mount with the tube west lies beyond the pole, so only finiteness is checked.
bool CalibrateOnStoredPosition(DriverState& state, double alpha, double delta);

// Axis angle of an encoder count, keeping the sign of the count: frac(count / resolution) x 2pi.
double AxisAngle(int32_t count, int32_t resolution);

}  // namespace vexa::position
