/*
 * Builds the settings folder and ini path, and holds the angle helpers: wrapping radians into [0,
 * 2π), the local sidereal time, the hour angle folded into (−π, π], and a rate factor that falls
 * back to 1.0 on a zero or non-finite result.
 */
#include "frame/helpers.h"

#include <cmath>
#include <numbers>

#include "platform/paths.h"

namespace vexa {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

std::string SettingsFolder(const std::string& documents_folder) {
    // An empty documents folder gives an empty path and creates nothing; otherwise the VEXAII
    // subfolder is created on every call before it is returned.
    if (documents_folder.empty()) return {};
    std::string folder = documents_folder + "VEXAII" + platform::kPathSeparator;
    platform::create_folders(folder);
    return folder;
}

std::string IniFilePath(const DriverState& state) {
    const std::string folder = SettingsFolder(state.documents_folder);
    // Empty whenever the settings folder is, so a caller can tell that no ini file is available.
    return folder.empty() ? std::string() : folder + "vexaII.ini";
}

void NormalizeAngle(double& x) {
    while (x < 0) x += kTwoPi;
    while (x >= kTwoPi) x -= kTwoPi;
}

double LocalSiderealTime(double universal_days, double longitude) {
    const double T = (universal_days - 1.5) / 36525.0;
    const double S = 3164400184.542 * T + 67125.836 + 0.0929 * T * T;
    const double turns = S / 86400.0;
    const double f = turns - std::floor(turns);
    // The fractional part of S's day, turned into hours and then into radians at π per 12 hours,
    // less the longitude, then wrapped into [0, 2π).
    double theta = (f * 86400.0 / 3600.0) / 12.0 * std::numbers::pi - longitude;
    while (theta < 0) theta += kTwoPi;
    while (theta >= kTwoPi) theta -= kTwoPi;
    return theta;
}

double HourAngle(const platform::Clock& clock, int32_t time_zone_hours, double longitude, double alpha) {
    // The local clock is shifted by time_zone_hours / 24 days. One correction each way then folds
    // h into (−π, π] when the difference lies within one turn of that range, e.g. h = 4 rad
    // becomes 4 − 2π ≈ −2.28.
    double h = LocalSiderealTime(clock.now_local() + time_zone_hours / 24.0, longitude) - alpha;
    if (h > std::numbers::pi) h -= kTwoPi;
    if (h <= -std::numbers::pi) h += kTwoPi;
    return h;
}

double KingRateFactor(double hour_angle, double delta, double latitude) {
    const double s = std::sin(latitude) * std::sin(delta) + std::cos(latitude) * std::cos(delta) * std::cos(hour_angle);
    const double denominator = std::cos(delta) * s * s;
    const double numerator = std::cos(latitude) * (std::cos(delta) * std::cos(latitude) +
                                                   std::sin(delta) * std::sin(latitude) * std::cos(hour_angle));
    // A zero denominator (cos(delta) or s at zero) returns 1.0, as does a non-finite factor below.
    if (denominator == 0.0) return 1.0;
    const double factor = 1.0 - 0.000277 * numerator / denominator;
    return std::isfinite(factor) ? factor : 1.0;
}

}  // namespace vexa
