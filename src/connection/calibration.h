// Tying the encoders to the sky, and closing the connection.
#pragma once
#include "config/settings_store.h"
#include "frame/driver_state.h"

namespace vexa::connection {

// Records the encoder counts and axis angles for the given sky position (radians). False, with
// nothing changed, while the right-ascension axis moves, a backlash correction is pending, or the
// encoders cannot be read.
bool CalibrateCodeursDevice(DriverState& state, double alpha, double delta);
// The same on the position the close stored: its declination is the mount's, which on a German
// mount with the tube west lies beyond the pole, so only finiteness is checked.
bool CalibrateOnStoredPosition(DriverState& state, double alpha, double delta);

// Axis angle of an encoder count, keeping the sign of the count: frac(count / resolution) x 2pi.
double AxisAngle(int32_t count, int32_t resolution);

// The pier side under WestLock.
bool TelescopeOuest(DriverState& state);

// Disables every timer of the driver that exists; errors are ignored.
void DisableDriverTimers(DriverState& state);

// Saves the last position to the registry and the ini file, each value on its own (a failure is
// logged and the others are still written). A position that is not finite is not saved at all:
// the last good one stays stored.
void SaveLastPosition(config::SettingsStore& store, Log& log, double alpha, double delta);

// Stops and frees the timers and the console, closes the port and saves the last position and
// pier side to the registry and the ini file. Never fails; safe to call twice.
void CloseCodeursDevice(DriverState& state);

}  // namespace vexa::connection
