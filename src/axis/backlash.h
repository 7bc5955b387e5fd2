// Backlash compensation after a GoTo: once both devices report idle and the configured pause
// has passed (whole ticks of the 1000 ms backlash timer), the axes move back by the backlash
// that the GoTo added, so that every GoTo ends travelling in one chosen direction.
//
// While the timer is enabled both axes count as busy (IsAxisBusy); a stop disables it and the
// compensation is dropped. The timer's handler runs on the user-interface thread.
#pragma once
#include <memory>

#include "state/driver_state.h"
#include "axis/motion_timer.h"

namespace vexa::motion {

// The backlash timer, disabled, with its handler (connection, on the user-interface thread).
std::unique_ptr<MotionTimer> MakeBacklashTimer(DriverState& state);

// Arms the compensation of the chosen axes: sets the timer's Alpha and Delta, its Flag to 0,
// its interval to 1000 ms and enables it (on the user-interface thread, waiting for it when
// called from another). Does nothing but a log line when the timer does not exist.
void ArmBacklash(DriverState& state, bool alpha, bool delta);
// True while a compensation is armed and not yet sent (or dropped).
bool BacklashPending(const DriverState& state);

// One tick of the backlash timer (TTimerBacklash.TimerEvent). Errors end the tick, logged.
void BacklashTimerEvent(DriverState& state);

}  // namespace vexa::motion
