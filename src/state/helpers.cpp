/*
 * Angle and time arithmetic shared by the driver, with a check on host input and the settings
 * file's path. fold_turns serves NormalizeAngle and LocalSiderealTime, and HourAngle builds on the
 * sidereal time.
 */
#include "state/helpers.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "base/driver_error.h"
#include "base/text.h"

#include "platform/paths.h"

namespace vexa {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Into [0, 2pi). Within two turns of the range a single addition or subtraction does it, exactly
// as it always did; beyond, fmod folds the whole turns first, so that no value can loop.
void fold_turns(double& x) {
    // Infinity becomes NaN, so a non-finite input never reaches the loops.
    if (!std::isfinite(x)) {
        x = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // Example: 7 lies within two turns and loses one 2pi, giving about 0.717; 100 is folded by
    // fmod first, to about 5.752.
    if (x < -kTwoPi || x >= 2 * kTwoPi) x = std::fmod(x, kTwoPi);
    while (x < 0) x += kTwoPi;
    while (x >= kTwoPi) x -= kTwoPi;
}
}  // namespace

void RequireFiniteInput(std::string_view name, double value) {
    // NaN fails isfinite and is rejected; exactly 1e6 passes.
    if (std::isfinite(value) && std::fabs(value) <= kInputLimit) return;
    throw DriverError(text::format("Valeur non numérique, infinie ou hors limites : %s = %s", std::string(name),
                                   text::general(value)));
}

std::string SettingsFolder(const std::string& documents_folder) {
    // With no documents folder nothing is created, and the ini path comes back empty too.
    if (documents_folder.empty()) return {};
    std::string folder = documents_folder + "VEXAII" + platform::kPathSeparator;
    platform::create_folders(folder);
    return folder;
}

std::string IniFilePath(const DriverState& state) {
    const std::string folder = SettingsFolder(state.documents_folder);
    return folder.empty() ? std::string() : folder + "vexaII.ini";
}

void NormalizeAngle(double& x) { fold_turns(x); }

double LocalSiderealTime(double universal_days, double longitude) {
    const double T = (universal_days - 1.5) / 36525.0;
    const double S = 3164400184.542 * T + 67125.836 + 0.0929 * T * T;
    const double turns = S / 86400.0;
    // Only the fraction of a turn is kept and turned into radians: 0.25 gives 6 hours, then pi/2,
    // before the longitude is subtracted.
    const double f = turns - std::floor(turns);
    double theta = (f * 86400.0 / 3600.0) / 12.0 * std::numbers::pi - longitude;
    fold_turns(theta);
    return theta;
}

double HourAngle(const platform::Clock& clock, int32_t time_zone_hours, double longitude, double alpha) {
    double h = LocalSiderealTime(clock.now_local() + time_zone_hours / 24.0, longitude) - alpha;
    // Example: a difference of 4 radians becomes 4 - 2pi, about -2.283.
    if (h > std::numbers::pi) h -= kTwoPi;
    if (h <= -std::numbers::pi) h += kTwoPi;
    return h;
}

double KingRateFactor(double hour_angle, double delta, double latitude) {
    const double s = std::sin(latitude) * std::sin(delta) + std::cos(latitude) * std::cos(delta) * std::cos(hour_angle);
    const double denominator = std::cos(delta) * s * s;
    const double numerator = std::cos(latitude) * (std::cos(delta) * std::cos(latitude) +
                                                   std::sin(delta) * std::sin(latitude) * std::cos(hour_angle));
    // A zero cosine of declination or a zero s makes it zero; the factor then stays 1, as for a
    // non-finite result.
    if (denominator == 0.0) return 1.0;
    const double factor = 1.0 - 0.000277 * numerator / denominator;
    return std::isfinite(factor) ? factor : 1.0;
}

}  // namespace vexa
