/*
 * Converts the per-axis speeds in the state's SpeedIntVEXA settings into the figures the host
 * shows: rounded multiples of the sidereal rate through speed_multiple, radians per second through
 * per_resolution, and ratios built from the console's measured speeds. The AD fields serve the
 * alpha and RA functions and the DEC fields the delta and DEC ones. Only the two current-speed
 * readers take SpeedLock, around their read of the measurements.
 */
#include "axis/speed_reports.h"

#include <cmath>
#include <numbers>

#include "base/driver_error.h"
#include "base/checked_round.h"

namespace vexa::motion {

namespace {

// Seconds of a sidereal day, used to scale the configured multiples; CurrentSpeedDEC scales by the
// slightly different kSiderealDayForDec instead.
constexpr double kSiderealDaySeconds = 86164.101;
constexpr double kSiderealDayForDec = 86164.48374443188618;

void speed_multiple(uint8_t kind, double fast, double slow, double correction, int32_t resolution, int32_t& value) {
    const double speeds[3] = {fast, slow, correction};
    // Example: fast 100 at resolution 8616 gives 100 × 86164.101 / 8616 ≈ 1000.05, rounded to
    // 1000. A zero resolution makes the quotient infinite or NaN, which RoundToInt32 rejects with
    // a range error.
    if (kind <= 2)
        value = RoundToInt32(speeds[kind] * kSiderealDaySeconds / resolution);
    else if (kind == 3)
        value = 1;
    // A multiple that rounds to 0 becomes 1, and so does a zero left in value by an unknown kind.
    if (value == 0) value = 1;
}

double per_resolution(double speed, int32_t resolution) {
    if (resolution == 0) throw DriverError("Division par zéro : résolution d'axe nulle");
    // Example: speed 1000 at resolution 1000 gives 2π ≈ 6.283.
    return 2.0 * std::numbers::pi * speed / resolution;
}

}  // namespace

void GetSpeedAlpha(const DriverState& state, uint8_t kind, int32_t& value) {
    const AxisSettings& s = state.SpeedIntVEXA;
    speed_multiple(kind, s.V_Point_R_AD, s.V_Point_L_AD, s.V_Corr_P_AD, s.Resol_AD, value);
}

void GetSpeedDelta(const DriverState& state, uint8_t kind, int32_t& value) {
    const AxisSettings& s = state.SpeedIntVEXA;
    try {
        speed_multiple(kind, s.V_Point_R_DEC, s.V_Point_L_DEC, s.V_Corr_P_DEC, s.Resol_DEC, value);
    } catch (const std::exception& e) {
        throw DriverError(std::string("Erreur GetSpeedDelta -> ") + e.what());
    }
}

std::array<double, 10> GetSpeedsRadians(const DriverState& state) {
    const AxisSettings& s = state.SpeedIntVEXA;
    try {
        return {per_resolution(s.V_Guidage_AD, s.Resol_AD),   per_resolution(s.V_Guidage_DEC, s.Resol_DEC),
                per_resolution(s.V_Corr_P_AD, s.Resol_AD),    per_resolution(s.V_Corr_P_DEC, s.Resol_DEC),
                per_resolution(s.V_Corr_M_AD, s.Resol_AD),    per_resolution(s.V_Corr_M_DEC, s.Resol_DEC),
                per_resolution(s.V_Point_L_AD, s.Resol_AD),   per_resolution(s.V_Point_L_DEC, s.Resol_DEC),
                per_resolution(s.V_Point_R_AD, s.Resol_AD),   per_resolution(s.V_Point_R_DEC, s.Resol_DEC)};
    } catch (const std::exception& e) {
        throw DriverError(std::string("Erreur GetSpeed -> ") + e.what());
    }
}

double CurrentSpeedRA(DriverState& state) {
    const Guard guard(state.SpeedLock);
    const double measured = state.ConsoleStatus.MeasuredSpeeds[ConsoleStatusRecord::kRaSpeed];
    if (measured == 0) return 0;
    // A zero V_Guidage_AD gives an infinite or NaN ratio, which the finiteness test turns into 0.
    const double v = measured / state.SpeedIntVEXA.V_Guidage_AD;
    return std::isfinite(v) ? v : 0;
}

double CurrentSpeedDEC(DriverState& state) {
    const Guard guard(state.SpeedLock);
    const double measured = state.ConsoleStatus.MeasuredSpeeds[ConsoleStatusRecord::kDecSpeed];
    if (measured == 0) return 0;
    if (state.SpeedIntVEXA.Resol_DEC == 0) return 1;
    // Example: measured 10 with Resol_DEC 861644.84 gives 10 / 861644.84 × 86164.48 ≈ 1.0, the
    // sidereal rate.
    const double v = measured / state.SpeedIntVEXA.Resol_DEC * kSiderealDayForDec;
    return std::isfinite(v) ? v : 1;
}

}  // namespace vexa::motion
