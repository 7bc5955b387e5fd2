// The sky position of two encoder counts: right ascension, declination and pier side, from the
// calibration's references and the axis settings. Pure: no lock, no log, no registry; the poll,
// the GoTo and the tests call it alike.
#pragma once
#include <cstdint>

#include "state/driver_state.h"

namespace vexa::position {

// Radians of sidereal rotation per day.
inline constexpr long double kSiderealRadPerDay = 6.300387429598740766L;
inline constexpr long double kTwoPi = 6.283185307179586477L;

// What a calibration fixed: the counts and angles of its instant.
struct CalibrationReference {
    int32_t count_ad = 0, count_dec = 0;
    long double alpha_init = 0, alpha_codeur = 0, delta_init = 0, delta_codeur = 0;
    double calib_time = 0;  // local days
};

// The sky position of two axis angles (radians), as the poll computes it.
struct SkyPosition {
    double alpha = 0;  // [0, 2pi)
    double delta = 0;  // [-pi/2, pi/2]
    bool west = false; // the tube is west of the pier (the declination axis angle was folded)
};

// A computed position with the intermediate angles the poll logs.
struct SkyComputation {
    SkyPosition position;
    long double alpha_temp = 0, delta_temp = 0;  // axis angles of the counts within one turn
    bool folded = false;                         // the declination axis angle was past the pole
};

// The settings the computation reads.
struct SkySettings {
    int32_t Resol_AD = 0, Resol_DEC = 0;
    bool DIR_AD = false, DIR_DEC = false;
    bool Monture_Allemande = false;
};
SkySettings SkySettingsOf(const DriverState& state);

// Sidereal rotation (radians) from the calibration's instant to `now` (local days).
long double SiderealAngleSince(double calib_time, double now);

// Right ascension, declination and pier side of the counts at `now`. Raises DriverError
// "division par zéro" when a resolution is 0.
SkyComputation ComputeSkyPosition(const SkySettings& settings, const CalibrationReference& ref, int32_t raw_ad,
                                  int32_t raw_dec, double now);

}  // namespace vexa::position
