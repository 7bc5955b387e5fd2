// The DLL's answers to the core's questions: its French windows and message boxes.
#pragma once
#include "state/driver_state.h"

namespace vexa::windows {

// Gives the state's front end the windows: the orientation dialog, the green and red flip
// dialogs, message boxes, the progress box, the port search window and the console.
void UseWindowFrontEnd(DriverState& state);

}  // namespace vexa::windows
