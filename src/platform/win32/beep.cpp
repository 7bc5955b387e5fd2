/*
 * Plays the system's standard message beep as the platform's default beep.
 */
#include "platform/beep.h"

#include <windows.h>

namespace vexa::platform {

void DefaultBeep() { MessageBeep(MB_OK); }

}  // namespace vexa::platform
