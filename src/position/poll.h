// The periodic encoder poll: encoder counts to right ascension and declination, jump rejection,
// pier side, the controller's status and the corrected tracking rate, published for the position
// exports, the GoTo and the console.
#pragma once
#include "frame/driver_state.h"

namespace vexa::position {

// Radians of sidereal rotation per day.
inline constexpr long double kSiderealRadPerDay = 6.300387429598740766L;
inline constexpr long double kTwoPi = 6.283185307179586477L;

// One poll. True after an accepted reading or a tolerated rejection; raises DriverError
// "Erreur VEXAII, lecture périodique des codeurs -> ..." on failure.
bool RetrieveDataAlphaDelta_Internal(DriverState& state);

// The sky position of two axis angles (radians), as the poll computes it; for tests and the GoTo.
struct SkyPosition {
    double alpha = 0;  // [0, 2pi)
    double delta = 0;  // [-pi/2, pi/2]
    bool west = false; // the tube is west of the pier (the declination axis angle was folded)
};

}  // namespace vexa::position
