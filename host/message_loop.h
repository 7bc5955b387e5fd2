// The host's main-thread message loop, run between the steps of a scenario so that the driver's
// window timers and windows live as they do in the real host.
#pragma once

namespace host {

// Dispatches messages for the given time, then returns.
void run_message_loop_for(unsigned milliseconds);

}  // namespace host
