/*
 * Hands the host what the periodic poll published, the sky position and raw counts, under
 * PositionLock. It also keeps a right-ascension travel in arc seconds under EncoderLock, built
 * from the PEC counter stored in the state. ResetArcsecTravel sets the starting point and each
 * ArcsecTravel adds the forward motion since the previous call.
 */
#include "position/position_exports.h"

#include <cmath>

#include "base/driver_error.h"
#include "link/protocol.h"
#include "axis/moves.h"

namespace vexa::position {

namespace {

constexpr double kCycle = link::kPecCounterModulus;

// Arc seconds per 25600 index units. Before the first connection there is no resolution yet:
// the host is told that the telescope is not connected.
double arcsec_per_cycle(const DriverState& state) {
    // A resolution of 0 is what the state holds before any connection, so the host first hears
    // that the telescope is not connected.
    if (state.SpeedIntVEXA.Resol_AD == 0) {
        motion::RequireConnection(state);
        throw DriverError("Division par zéro");
    }
    return 9216000.0 / state.SpeedIntVEXA.Resol_AD * 3600.0;
}

double frac(double x) { return x - std::trunc(x); }

}  // namespace

double GetAlpha(DriverState& state) {
    const Guard guard(state.PositionLock);
    return state.position.Alpha;
}

double GetDelta(DriverState& state) {
    const Guard guard(state.PositionLock);
    return state.position.Delta;
}

void GetRawCounts(DriverState& state, int32_t& ra, int32_t& dec) {
    const Guard guard(state.PositionLock);
    ra = state.position.RawCountAD;
    dec = state.position.RawCountDEC;
}

double ResetArcsecTravel(DriverState& state) {
    const Guard guard(state.EncoderLock);
    PecRecordState& pec = state.PecRecord;
    const double k = arcsec_per_cycle(state);
    pec.ArcsecLastIndex = pec.PecCounter;
    // The travel starts at the counter's place in its cycle, not at zero: a counter at half of
    // kCycle starts the total at 0.5 * k.
    pec.ArcsecAccumAD = frac(pec.PecCounter / kCycle) * k;
    return 0;
}

double ArcsecTravel(DriverState& state) {
    const Guard guard(state.EncoderLock);
    PecRecordState& pec = state.PecRecord;
    const double k = arcsec_per_cycle(state);
    double d = pec.PecCounter - pec.ArcsecLastIndex;
    // A last index above the counter means the counter wrapped: with last = kCycle - 100 and
    // counter = 50, d = 150 rather than a negative step.
    if (pec.ArcsecLastIndex > pec.PecCounter) d = pec.PecCounter + kCycle - pec.ArcsecLastIndex;
    // frac keeps each step below one cycle, so a step of a whole cycle or more only adds its
    // remainder.
    pec.ArcsecAccumAD += frac(d / kCycle) * k;
    pec.ArcsecLastIndex = pec.PecCounter;
    return pec.ArcsecAccumAD;
}

}  // namespace vexa::position
