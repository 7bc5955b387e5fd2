/*
 * Bounds and interrupts the busy-waits of the motion code. WaitWhile fixes its time limit and
 * takes a snapshot of the interrupt counter once, at its start, then checks busy(), the counter
 * and the elapsed time on each pass. InterruptWaits only bumps that shared counter, so every wait
 * started earlier gives up on its next pass.
 */
#include "motion/axis_wait.h"

#include <algorithm>
#include <cmath>

#include "frame/driver_error.h"
#include "frame/text.h"

namespace vexa::motion {

double WaitLimitSeconds(const DriverState& state, uint8_t axis) {
    const int32_t resolution = state.SpeedIntVEXA.ResolOf(axis);
    // A resolution of 0 gives 0 here, and the 600-second floor then applies.
    const double half_turn = std::fabs(static_cast<double>(resolution)) / 2.0 / kSlowestFastSpeed;
    return std::max(kMinimumWaitSeconds, half_turn);
}

// Waits compare for inequality, not order, so any increment ends every wait that took its snapshot
// earlier.
void InterruptWaits(DriverState& state) { state.WaitInterrupts.fetch_add(1); }

void WaitWhile(DriverState& state, std::string_view tag, uint8_t axis, const std::function<bool()>& busy) {
    const platform::Clock& clock = *state.platform.clock;
    const double limit = WaitLimitSeconds(state, axis);
    const double start = clock.seconds();
    const uint32_t interrupts = state.WaitInterrupts.load();
    // If busy() is false at once, the wait returns without a single WaitStep.
    while (busy()) {
        // The interrupt is checked before the time limit, so a stop is reported as such even when
        // the limit has also passed.
        if (state.WaitInterrupts.load() != interrupts) {
            const std::string message = text::format(
                "Attente interrompue (%s) : arrêt ou fermeture demandé pendant le mouvement de l'axe %s", tag,
                AxisName(axis));
            state.log.LogTagged(tag, message);
            throw WaitInterrupted(message);
        }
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
