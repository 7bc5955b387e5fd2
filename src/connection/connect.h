// Connecting to the controller: settings, controller search, firmware check, parameters adopted
// from the controller, park state, pier side, timers and calibration.
#pragma once
#include <cstdint>

#include "state/driver_state.h"

namespace vexa::connection {

// True when connected and calibrated; false when no controller was found, its firmware is too
// old or the port cannot be opened. Raises DriverError "Erreur d'initialisation de VEXA II -> ..."
// on any other failure.
bool InitCodeursDevice(DriverState& state, int32_t& poll_period_ms, int32_t caller_handle, double latitude,
                       double longitude);

}  // namespace vexa::connection
