#include "parameter_fields.h"

#include "connection/controller_parameters.h"
#include "link/protocol.h"

namespace vexa::diag {

namespace {

// A stored current code: (byte + 1) x 25 percent.
int32_t current_percent(uint8_t code) { return (code + 1) * 25; }

}  // namespace

ParameterFields DecodeFields(const ParameterBlock& block, uint8_t axis) {
    ParameterBlock adjusted = block;
    if (axis != 0) adjusted[2] = 0;  // device 1's tracking word has no tenths
    const connection::ControllerParameters p = connection::DecodeParameterBlock(adjusted);
    ParameterFields f;
    f.tracking = p.guidage;
    f.correction_plus = p.corr_p;
    f.correction_minus = p.corr_m;
    f.centring = p.point_l;
    f.fast = p.point_r;
    f.acceleration = p.accel;
    f.reversed = p.dir;
    f.current_tracking = current_percent(block[24]);
    f.current_slow = current_percent(block[25]);
    f.current_fast = current_percent(block[26]);
    f.teeth = block[28] * 256 + block[29];
    f.resolution = p.resolution;
    f.paddle = block[31];
    f.pec_permanent = block[47] == 1;
    return f;
}

std::string AccelerationName(int32_t code) {
    static const char* const kNames[] = {"douce", "modérée", "forte", "brusque"};
    if (code >= 0 && code < 4) return kNames[code];
    return std::to_string(code);
}

}  // namespace vexa::diag
