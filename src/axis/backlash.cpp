/*
 * Runs the backlash correction from a one-second UI timer. ArmBacklash records which axes to
 * correct and starts the timer on the UI thread. Each tick first waits until neither device
 * reports slewing, then counts down the configured pause in whole seconds. At the end it sends the
 * correction through TelescopeMove and disables the timer, and BacklashPending reports whether the
 * timer is still enabled.
 */
#include "axis/backlash.h"

#include <algorithm>

#include "axis/moves.h"
#include "ui/toolkit.h"

namespace vexa::motion {

namespace {

constexpr const char* kTag = "TTimerBacklash.TimerEvent";
constexpr uint32_t kTickMs = 1000;

void compensate(DriverState& state) {
    const BacklashTimerFields& order = state.BacklashOrder;
    const BacklashState& b = state.backlash;
    // Right ascension always moves by +BacklashStepsAD. Declination flips sign when
    // BacklashDecPlus is set.
    const int32_t a = order.Alpha ? b.BacklashStepsAD : 0;
    int32_t d = 0;
    if (order.Delta) d = b.BacklashDecPlus ? -b.BacklashStepsDEC : b.BacklashStepsDEC;
    TelescopeMove(state, a, d);
}

void finish(DriverState& state, const char* note) {
    compensate(state);
    state.log.LogTagged(kTag, note);
    if (state.BacklashTimer) state.BacklashTimer->set_enabled(false);
}

void tick(DriverState& state) {
    BacklashTimerFields& order = state.BacklashOrder;
    if (order.Flag != 0) {
        // One second is counted off per tick. A 3000 ms pause sets Flag to 3 on the triggering
        // tick, and the correction goes out three ticks later.
        if (--order.Flag == 0) finish(state, "Backslash moving pending (1)");
        return;
    }
    state.log.LogTagged(kTag, "Waiting for backslash");
    // The plain device status: IsAxisBusy is true while this timer runs.
    if (IsVEXASlewing(state, 0) || IsVEXASlewing(state, 1)) return;
    // A negative pause from a hand-edited setting would never count down to zero.
    order.Flag = std::max(0, state.backlash.Backlash_Pause) / 1000;
    state.log.LogTagged(kTag, "Trig pause before backslash");
    if (order.Flag == 0) finish(state, "Backslash moving pending (2)");
}

}  // namespace

std::unique_ptr<MotionTimer> MakeBacklashTimer(DriverState& state) {
    auto timer = std::make_unique<MotionTimer>(*state.platform.toolkit);
    timer->on_timer = [&state] { BacklashTimerEvent(state); };
    return timer;
}

void ArmBacklash(DriverState& state, bool alpha, bool delta) {
    MotionTimer* timer = state.BacklashTimer.get();
    if (timer == nullptr) {
        state.log.LogTagged("ArmBacklash", "Pas de minuterie de rattrapage de jeu : correction ignorée");
        return;
    }
    // Clearing Flag makes a re-arm during a countdown start over from waiting for the axes.
    const auto arm = [&state, timer, alpha, delta] {
        BacklashTimerFields& order = state.BacklashOrder;
        order.Alpha = alpha;
        order.Delta = delta;
        order.Flag = 0;
        timer->on_timer = [&state] { BacklashTimerEvent(state); };
        timer->set_interval(kTickMs);
        timer->set_enabled(true);
    };
    // Without a toolkit, the timer is armed on the calling thread.
    if (state.platform.toolkit != nullptr)
        state.platform.toolkit->run_on_ui_thread(arm);
    else
        arm();
}

bool BacklashPending(const DriverState& state) { return state.BacklashTimer && state.BacklashTimer->enabled(); }

void BacklashTimerEvent(DriverState& state) {
    state.log.TraceInnerBegin(kTag);
    // An exception from a tick is logged and kept from escaping into the timer callback, and the
    // closing trace still runs.
    try {
        tick(state);
    } catch (const std::exception& e) {
        state.log.LogTagged(kTag, std::string("Exception dans TTimerBacklash.TimerEvent : ") + e.what());
    }
    state.log.TraceInnerEnd(kTag);
}

}  // namespace vexa::motion
