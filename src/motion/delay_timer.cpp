/*
 * Runs the second half of a delayed GoTo. start_move in goto.cpp fills state.Retardateur, starts
 * the leading axis and enables state.DelayTimer; each tick then recomputes the mount position and,
 * once the trigger is met or the leading axis has stopped short of it, moves the waiting axis by
 * the stored MoveSteps. Whichever way a tick ends, by a start, by cleared flags or by an
 * exception, it disables the timer.
 */
#include "motion/delay_timer.h"

#include <exception>
#include <string>

#include "motion/goto.h"
#include "motion/goto_plan.h"
#include "axis/moves.h"
#include "axis/motion_timer.h"

namespace vexa::motion {

namespace {

constexpr const char* kTag = "TTimerRetardateur.TimerEvent";
constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;

void tick(DriverState& state) {
    CalculePositionMonture(state);
    const DelayTimerFields& f = state.Retardateur;
    // With neither axis marked as first there is nothing to delay, and the timer is stopped.
    if (!f.DabordAlpha && !f.DabordDelta) {
        state.DelayTimer->set_enabled(false);
        return;
    }
    const MountGeometry& geo = state.geometry;
    const Zones zones = ZonesOf(geo, LatitudeSign(state.site.Latitude));
    // Alpha first means declination waits, and otherwise right ascension waits, matching how
    // start_move stored MoveSteps.
    const uint8_t waiting = f.DabordAlpha ? kAxisDEC : kAxisAD;
    const uint8_t leading = f.DabordAlpha ? kAxisAD : kAxisDEC;
    bool start = TriggerMet(f, geo.Monture_Allemande, zones, geo.LongitudeHorairePointage, geo.AnglePolairePointage,
                            geo.AngleHorairePointage);
    if (!start && !IsVEXASlewing(state, leading)) {
        // The leading axis is at rest short of the trigger: waiting longer would wait for ever.
        state.log.LogTagged(kTag, "Leading axis idle before the trigger: the waiting axis starts now");
        start = true;
    }
    if (!start) return;
    state.log.LogTagged(kTag, waiting == kAxisDEC ? "Trigger reached: DEC axis starts" : "Trigger reached: RA axis starts");
    // If this move throws, the catch below disables the timer, and the waiting axis does not move.
    TelescopeMoveAxe(state, f.MoveSteps, waiting);
    state.DelayTimer->set_enabled(false);
}

}  // namespace

void BindDelayTimer(DriverState& state) {
    // The lambda keeps a reference to state, which must outlive the timer.
    if (state.DelayTimer) state.DelayTimer->on_timer = [&state] { DelayTimerEvent(state); };
}

void DelayTimerEvent(DriverState& state) {
    state.log.TraceInnerBegin(kTag);
    try {
        tick(state);
    } catch (const std::exception& e) {
        // The exception is absorbed here, so no error leaves the timer callback.
        if (state.DelayTimer) state.DelayTimer->set_enabled(false);
        state.log.LogTagged(kTag, std::string("Exception dans TTimerRetardateur.TimerEvent : ") + e.what());
        return;
    }
    state.log.TraceInnerEnd(kTag);
}

}  // namespace vexa::motion
