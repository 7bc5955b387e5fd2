/*
 * Works out how long a motion wait may last and runs that wait. WaitLimitSeconds adds what remains
 * of the last relative move recorded by NoteMoveSent, a possible backlash correction and
 * StopLimitSeconds. WaitWhileWithin polls busy() with WaitStep until it clears, the limit passes,
 * or InterruptWaits raises the shared counter. MovesInFlight is read and written only under
 * MoveLock.
 */
#include "axis/axis_wait.h"

#include <algorithm>
#include <cmath>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::motion {

namespace {

double magnitude_or(double speed, double fallback) {
    const double v = std::fabs(speed);
    // A NaN, infinite or zero speed yields the fallback. Otherwise the sign is dropped.
    return std::isfinite(v) && v > 0 ? v : fallback;
}

// The speed of a relative move: the fast slewing speed, at least the slowest a controller holds.
double fast_speed(const DriverState& state, uint8_t axis) {
    const double v = magnitude_or(axis == 0 ? state.SpeedIntVEXA.V_Point_R_AD : state.SpeedIntVEXA.V_Point_R_DEC, 0);
    return std::max(v, kSlowestFastSpeed);
}

}  // namespace

double FastestSpeed(const DriverState& state, uint8_t axis) {
    const AxisSettings& a = state.SpeedIntVEXA;
    const bool ra = axis == 0;
    double fastest = kSlowestFastSpeed;
    // Takes the largest magnitude of the five speeds configured for the axis, with
    // kSlowestFastSpeed as the floor.
    for (const double v : {ra ? a.V_Point_R_AD : a.V_Point_R_DEC, ra ? a.V_Point_L_AD : a.V_Point_L_DEC,
                           ra ? a.V_Corr_P_AD : a.V_Corr_P_DEC, ra ? a.V_Corr_M_AD : a.V_Corr_M_DEC,
                           ra ? a.V_Guidage_AD : a.V_Guidage_DEC})
        fastest = std::max(fastest, magnitude_or(v, 0));
    return fastest;
}

double StopLimitSeconds(const DriverState& state, uint8_t axis) {
    // For example, a fastest speed of 20000 steps/s gives 20000 / 2000 = 10 s, plus the 10 s
    // margin, for 20 s.
    return FastestSpeed(state, axis) / kGentlestAcceleration + kWaitMarginSeconds;
}

double WaitLimitSeconds(DriverState& state, uint8_t axis) {
    const double fast = fast_speed(state, axis);
    const double ramp = fast / kGentlestAcceleration;
    DriverState::MoveInFlight flight;
    {
        const Guard guard(state.MoveLock);
        // The record is copied under the lock so the arithmetic below runs without holding it.
        flight = state.MovesInFlight[axis];
    }
    // For example, 40000 steps sent at t = 100 at 20000 steps/s with a 10 s ramp end at 100 + 2 +
    // 20 = 122. A record with no steps adds nothing, since max(0, 0 − now) is 0.
    const double flight_end = flight.steps > 0 ? flight.sent_at + flight.steps / fast + 2 * ramp : 0;
    const double in_flight = std::max(0.0, flight_end - state.platform.clock->seconds());
    const BacklashState& b = state.backlash;
    // Counted only when backlash is activated. A negative pause counts as 0, the pause is in
    // milliseconds, and the correction steps travel at the fast speed with both ramps.
    const double backlash =
        b.Backlash_Activated
            ? std::max(0, b.Backlash_Pause) / 1000.0 +
                  std::fabs(static_cast<double>(axis == 0 ? b.BacklashStepsAD : b.BacklashStepsDEC)) / fast + 2 * ramp
            : 0.0;
    return in_flight + backlash + StopLimitSeconds(state, axis);
}

void NoteMoveSent(DriverState& state, uint8_t axis, int32_t steps) {
    const double now = state.platform.clock->seconds();
    const Guard guard(state.MoveLock);
    // Replaces any earlier record for the axis, keeping only the magnitude of the steps.
    state.MovesInFlight[axis] = {std::fabs(static_cast<double>(steps)), now};
}

void InterruptWaits(DriverState& state) { state.WaitInterrupts.fetch_add(1); }

void WaitWhile(DriverState& state, std::string_view tag, uint8_t axis, const std::function<bool()>& busy) {
    WaitWhileWithin(state, tag, axis, WaitLimitSeconds(state, axis), busy);
}

void WaitWhileWithin(DriverState& state, std::string_view tag, uint8_t axis, double limit,
                     const std::function<bool()>& busy) {
    const platform::Clock& clock = *state.platform.clock;
    const double start = clock.seconds();
    // The counter is taken before the loop, so only a stop or close that began after the wait
    // started interrupts it. A stop or close that comes during busy() is seen on the next pass.
    const uint32_t interrupts = state.WaitInterrupts.load();
    while (busy()) {
        if (state.WaitInterrupts.load() != interrupts) {
            const std::string message = text::format(
                "Attente interrompue (%s) : arrêt ou fermeture demandé pendant le mouvement de l'axe %s", tag,
                AxisName(axis));
            state.log.LogTagged(tag, message);
            throw WaitInterrupted(message);
        }
        // The interrupt is checked first. The message truncates the limit to whole seconds.
        if (clock.seconds() - start > limit) {
            const std::string message =
                text::format("Délai d'attente dépassé (%s) : l'axe %s est toujours en mouvement après %d secondes",
                             tag, AxisName(axis), static_cast<int>(limit));
            state.log.LogTagged(tag, message);
            throw DriverError(message);
        }
        state.log.WaitStep(tag);
    }
}

}  // namespace vexa::motion
