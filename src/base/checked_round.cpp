/*
 * Rounds a double to int32 with std::nearbyint in the current rounding mode, throwing DriverError
 * outside the int32 range.
 */
#include "base/checked_round.h"

#include <cmath>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::motion {

int32_t RoundToInt32(double value) {
    const double rounded = std::nearbyint(value);
    // The negated test also fails NaN, for which both comparisons are false.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw DriverError("Erreur d'étendue : " + text::general(value) + " ne tient pas dans un entier 32 bits");
    return static_cast<int32_t>(rounded);
}

}  // namespace vexa::motion
