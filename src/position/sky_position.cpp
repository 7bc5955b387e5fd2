/*
 * Turns two raw encoder counts into right ascension, declination and pier side. Each count becomes
 * an axis angle within one turn, and the direction flags choose its sign. The calibration's
 * reference angles and the sidereal rotation since the calibration instant are then applied. A
 * declination axis angle past the pole is folded back, and right ascension is turned by pi to
 * match.
 */
#include "position/sky_position.h"

#include <cmath>
#include <numbers>

#include "base/driver_error.h"
#include "state/helpers.h"

namespace vexa::position {

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// x minus its integer part toward zero: keeps the sign of x.
long double frac(long double x) { return x - std::trunc(x); }

}  // namespace

SkySettings SkySettingsOf(const DriverState& state) {
    const AxisSettings& a = state.SpeedIntVEXA;
    return {a.Resol_AD, a.Resol_DEC, a.DIR_AD, a.DIR_DEC, state.geometry.Monture_Allemande};
}

long double SiderealAngleSince(double calib_time, double now) {
    return (static_cast<long double>(now) - calib_time) * kSiderealRadPerDay;
}

SkyComputation ComputeSkyPosition(const SkySettings& a, const CalibrationReference& ref, int32_t raw_ad,
                                  int32_t raw_dec, double now) {
    if (a.Resol_AD == 0 || a.Resol_DEC == 0) throw DriverError("division par zéro");
    SkyComputation c;
    const long double delta_time = SiderealAngleSince(ref.calib_time, now);
    // The fractional part keeps the sign of the count, so a negative count gives an angle in
    // (-2pi, 0].
    c.alpha_temp = frac(static_cast<long double>(raw_ad) / a.Resol_AD) * kTwoPi;
    const long double s = !a.DIR_AD ? ref.alpha_init + c.alpha_temp - ref.alpha_codeur + delta_time
                                    : ref.alpha_init - c.alpha_temp + ref.alpha_codeur + delta_time;
    // frac again keeps the sign, so l_alpha may be negative here; the NormalizeAngle call at the
    // end brings it into range.
    long double l_alpha = frac(s / kTwoPi) * kTwoPi;
    if (l_alpha >= kTwoPi) l_alpha = std::fmod(l_alpha, kTwoPi);
    c.delta_temp = frac(static_cast<long double>(raw_dec) / a.Resol_DEC) * kTwoPi;

    // The two direction flags count in opposite senses on the declination axis.
    long double d = a.DIR_DEC ? ref.delta_init + c.delta_temp - ref.delta_codeur
                              : ref.delta_init - c.delta_temp + ref.delta_codeur;
    double folded = static_cast<double>(frac(d / kTwoPi) * kTwoPi);
    NormalizeAngle(folded);
    d = folded;

    SkyPosition& p = c.position;
    // Axis angles up to pi/2 or above 3pi/2 are on the near side of the pole: 300 degrees becomes
    // -60. Angles in (pi/2, 3pi/2] are folded: 100 degrees gives a declination of 80 and adds 180
    // degrees to right ascension. Exactly 3pi/2 goes to the fold and gives -pi/2.
    if (d <= kPi / 2 || d > 3 * kPi / 2) {
        if (d >= 3 * kPi / 2) d -= kTwoPi;
    } else {
        d = kPi - d;
        l_alpha += kPi;
        c.folded = true;
        // Only a German mount reports the tube as west; on other mounts west stays false even when
        // the angle was folded.
        p.west = a.Monture_Allemande;
    }
    p.delta = static_cast<double>(d);
    double alpha = static_cast<double>(l_alpha);
    NormalizeAngle(alpha);
    p.alpha = alpha;
    return c;
}

}  // namespace vexa::position
