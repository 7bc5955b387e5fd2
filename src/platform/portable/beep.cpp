#include "platform/beep.h"

namespace vexa::platform {

// Native builds run headless tests and tools: nothing to play.
void DefaultBeep() {}

}  // namespace vexa::platform
