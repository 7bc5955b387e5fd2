// The toolkit of this build: real windows on Windows, the headless backend elsewhere.
#pragma once
#include <memory>

#include "platform/clock.h"
#include "ui/toolkit.h"

namespace vexa::ui {

// The calling thread becomes the toolkit's user-interface thread. The clock times the headless
// backend's timers (Windows times its own); it must outlive the toolkit.
std::unique_ptr<Toolkit> make_system_toolkit(const platform::Clock& clock);

}  // namespace vexa::ui
