// Rounding of computed step counts and speed multiples to 32-bit integers.
#pragma once
#include <cstdint>

namespace vexa::motion {

// Nearest integer, halves to even. Raises DriverError (range error) when the value is not a
// number or lies outside the signed 32-bit range.
int32_t RoundToInt32(double value);

}  // namespace vexa::motion
