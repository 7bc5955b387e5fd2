// The GoTo's delay timer (TTimerRetardateur): while one axis travels, the other waits until the
// first has passed the trigger angle, so that the tube keeps out of the critical zones. Its
// fields live in DriverState::Retardateur, the window timer in DriverState::DelayTimer.
#pragma once
#include "state/driver_state.h"

namespace vexa::motion {

// Binds the handler to DriverState::DelayTimer (at connection, once the timer exists).
void BindDelayTimer(DriverState& state);

// One tick (TimerEvent): recomputes the mount position; starts the waiting axis once its trigger
// is met, or once the leading axis has come to rest short of it (logged), then disables the
// timer. A failure is logged and disables the timer: the waiting axis stays where it is.
void DelayTimerEvent(DriverState& state);

}  // namespace vexa::motion
