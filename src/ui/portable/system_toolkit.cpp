/*
 * Makes this build's system toolkit the headless backend, timed by the caller's clock.
 */
#include "ui/headless_toolkit.h"
#include "ui/system_toolkit.h"

namespace vexa::ui {

std::unique_ptr<Toolkit> make_system_toolkit(const platform::Clock& clock) { return std::make_unique<HeadlessToolkit>(clock); }

}  // namespace vexa::ui
