// The system's default sound, played when a long operation has ended well.
#pragma once

namespace vexa::platform {

// Plays the default system beep and returns at once; silent where there is no sound.
void DefaultBeep();

}  // namespace vexa::platform
