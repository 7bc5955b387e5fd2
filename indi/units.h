// INDI's units and the core's: INDI gives hours of right ascension, degrees of declination and a
// longitude in [0, 360) counted east; the core counts radians and longitudes positive west.
#pragma once
#include <cmath>

namespace vexa::indi {

inline constexpr double kPi = 3.14159265358979323846;

constexpr double HoursToRadians(double hours) { return hours * kPi / 12.0; }
constexpr double RadiansToHours(double radians) { return radians * 12.0 / kPi; }
constexpr double DegreesToRadians(double degrees) { return degrees * kPi / 180.0; }
constexpr double RadiansToDegrees(double radians) { return radians * 180.0 / kPi; }

// INDI's longitude (degrees east, 0..360) as the core's (radians, west positive, -pi..pi).
inline double CoreLongitude(double indi_degrees_east) {
    const double east = indi_degrees_east > 180.0 ? indi_degrees_east - 360.0 : indi_degrees_east;
    return -DegreesToRadians(east);
}

// A right ascension in [0, 24) hours.
inline double NormalHours(double hours) {
    const double h = std::fmod(hours, 24.0);
    return h < 0 ? h + 24.0 : h;
}

}  // namespace vexa::indi
