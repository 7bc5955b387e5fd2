// Small helpers shared by every part of the driver: settings paths and astronomy.
#pragma once
#include <string>
#include <string_view>

#include "state/driver_state.h"

namespace vexa {

// Documents folder + "VEXAII" + separator; the folder (with parents) is created.
std::string SettingsFolder(const std::string& documents_folder);
// The settings ini file "vexaII.ini", creating its folder first.
std::string IniFilePath(const DriverState& state);

// Largest magnitude a number given by the host (an angle in radians, a rate) may have; a real
// value is orders of magnitude below it.
inline constexpr double kInputLimit = 1e6;
// Raises DriverError "Valeur non numérique, infinie ou hors limites : <name> = <value>" when the
// value is not a number, infinite, or beyond kInputLimit in magnitude.
void RequireFiniteInput(std::string_view name, double value);

// Brings an angle into [0, 2pi); a value that is not finite stays not finite. Never loops.
void NormalizeAngle(double& x);
// Local sidereal time (radians, [0, 2pi)) for a universal date-time and a west-positive longitude.
double LocalSiderealTime(double universal_days, double longitude);
// Hour angle now of a right ascension, in (-pi, pi].
double HourAngle(const platform::Clock& clock, int32_t time_zone_hours, double longitude, double alpha);
// Factor dividing the tracking rate for refraction-corrected tracking; 1 on an arithmetic fault.
double KingRateFactor(double hour_angle, double delta, double latitude);

}  // namespace vexa
