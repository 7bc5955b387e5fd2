// Closing the connection: the driver's timers stopped, the port closed, the last position saved.
#pragma once
#include "config/settings_store.h"
#include "state/driver_state.h"

namespace vexa::connection {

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
