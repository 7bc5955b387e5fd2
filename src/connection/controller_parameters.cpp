/*
 * Turns a 48-byte controller parameter block into the values the connection adopts. Five speeds
 * come from little-endian period words, and each speed is absent when both of its bytes are zero.
 * Acceleration and direction are read as single bytes, and the resolution is scaled by the PEC
 * counter modulus.
 */
#include "connection/controller_parameters.h"

#include "link/protocol.h"

namespace vexa::connection {

namespace {

using link::kStepClockHz;

std::optional<double> speed(const std::array<uint8_t, 48>& b, size_t low, double tenths, double factor) {
    if (b[low] == 0 && b[low + 1] == 0) return std::nullopt;
    // Bytes 0x10 then 0x01 give the period 256 + 16 = 272, plus any tenths, so the speed is
    // kStepClockHz / 272 times the factor.
    return kStepClockHz / (b[low + 1] * 256.0 + b[low] + tenths) * factor;
}

}  // namespace

ControllerParameters DecodeParameterBlock(const std::array<uint8_t, 48>& b) {
    ControllerParameters p;
    p.guidage = speed(b, 0, b[2] / 10.0, 1);
    p.corr_p = speed(b, 3, 0, 1);
    p.corr_m = speed(b, 5, 0, 1);
    p.point_l = speed(b, 7, 0, 8);
    p.point_r = speed(b, 9, 0, 32);
    p.accel = b[11];
    p.dir = b[12] == 1;
    p.resolution = (b[28] * 256 + b[29]) * link::kPecCounterModulus;
    return p;
}

}  // namespace vexa::connection
