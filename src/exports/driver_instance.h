// The one driver state of the process and the platform services it is built on.
#pragma once
#include "state/driver_state.h"

namespace vexa::exports {

// Records the thread that loaded the library: it is the driver's main thread.
void note_loading_thread(unsigned long thread_id);
// The driver, built on first use (the loader lock forbids the shell calls its set-up makes).
DriverState& Driver();
// Releases the driver at unload.
void release_driver();

}  // namespace vexa::exports
