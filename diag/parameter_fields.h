// A device's 48-byte parameter block in the units a person reads: speeds in microsteps per
// second, motor currents in percent, the axis resolution in microsteps per turn, and the flags.
// Every value comes from the block's one decoder, which the connection and the configuration
// dialog use too, so the tool and the driver never disagree about what a block means.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "config/parameter_block.h"

namespace vexa::diag {

using config::ParameterBlock;

struct ParameterFields {
    std::optional<double> tracking, correction_plus, correction_minus, centring, fast;  // µpas/s
    int32_t acceleration = 0;  // code 0..3
    bool reversed = false;
    int32_t current_tracking = 0, current_slow = 0, current_fast = 0;  // percent
    int32_t teeth = 0;
    int32_t resolution = 0;  // microsteps per axis turn
    int32_t paddle = 0;      // 1 = "Canadienne"
    bool pec_permanent = false;
};

// The tenths byte of the tracking word belongs to device 0 only.
ParameterFields DecodeFields(const ParameterBlock& block, uint8_t axis);

// "douce", "modérée", "forte", "brusque", or the code itself when out of range.
std::string AccelerationName(int32_t code);

}  // namespace vexa::diag
