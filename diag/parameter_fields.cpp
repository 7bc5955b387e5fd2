/*
 * Maps the values of the shared block decoder onto the report's field names. Only the paddle byte
 * is read straight from the block. The tooth count is derived from the resolution by integer
 * division, so any remainder of steps per tooth is dropped.
 */
#include "parameter_fields.h"

namespace vexa::diag {

ParameterFields DecodeFields(const ParameterBlock& block, uint8_t axis) {
    const config::BlockValues p = config::DecodeParameterBlock(block, axis == 0);
    ParameterFields f;
    f.tracking = p.guidage;
    f.correction_plus = p.corr_p;
    f.correction_minus = p.corr_m;
    f.centring = p.point_l;
    f.fast = p.point_r;
    f.acceleration = p.accel;
    f.reversed = p.dir;
    f.current_tracking = p.currents[0];
    f.current_slow = p.currents[1];
    f.current_fast = p.currents[2];
    f.teeth = p.resolution / config::kStepsPerTooth;
    f.resolution = p.resolution;
    f.paddle = block[config::block_address::Paddle];
    f.pec_permanent = p.pec_always_on;
    return f;
}

std::string AccelerationName(int32_t code) {
    static const char* const kNames[] = {"douce", "modérée", "forte", "brusque"};
    // Codes 0 to 3 index the names; any other code, negative ones included, prints as its number,
    // e.g. 7 gives "7".
    if (code >= 0 && code < 4) return kNames[code];
    return std::to_string(code);
}

}  // namespace vexa::diag
