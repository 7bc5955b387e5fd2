// The configuration panel: opens the dialog with every setting of the store, checks that a
// controller answers on the configured port, and on OK saves every setting to the registry, the
// settings ini file and the driver's in-memory copies. Cancel saves nothing.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "windows/setup_dialog.h"
#include "state/driver_state.h"

namespace vexa::config {

// Runs the panel from opening to closing; returns when the dialog is closed. `prepare` runs on
// the dialog once it is created, before anything is loaded (it connects the controller buttons).
// Never raises: a failure is logged and shown in a French message.
void Init_telescope_Panel(DriverState& state, const std::function<void(TSetupTelescope&)>& prepare = {});

// A field whose text is not acceptable when OK is pressed: the page it is on, the control to
// focus and the French message that names it and the accepted range.
struct FieldError {
    ui::TabSheet* page = nullptr;
    ui::Control* field = nullptr;
    std::string message;
};

}  // namespace vexa::config
