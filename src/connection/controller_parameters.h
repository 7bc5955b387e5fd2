// The values the connection adopts from a device's 48-byte parameter block.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace vexa::connection {

// C = 625000 Hz is the controller's step clock; periods are in its ticks.
//   0 lo, 1 hi, 2 tenths   tracking speed       C / period
//   3 lo, 4 hi             correction plus      C / period
//   5 lo, 6 hi             correction minus     C / period
//   7 lo, 8 hi             centring             C / period x 8
//   9 lo, 10 hi            fast slewing         C / period x 32
//   11                     acceleration code
//   12                     direction (1 = reversed)
//   28 hi, 29 lo           worm-wheel teeth; x 25600 = steps per axis turn
// A speed whose two period bytes are 0 is absent.
struct ControllerParameters {
    std::optional<double> guidage, corr_p, corr_m, point_l, point_r;
    int32_t accel = 0;
    bool dir = false;
    int32_t resolution = 0;
};

ControllerParameters DecodeParameterBlock(const std::array<uint8_t, 48>& block);

}  // namespace vexa::connection
