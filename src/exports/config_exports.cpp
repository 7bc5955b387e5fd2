// The configuration panel export.
#include <windows.h>

#include <cstdint>
#include <utility>

#include "windows/firmware_page.h"
#include "windows/panel.h"
#include "windows/parameter_buttons.h"
#include "exports/driver_instance.h"
#include "exports/error_boundary.h"

using vexa::exports::Driver;

// The three arguments are the host's and carry nothing the panel uses.
extern "C" void __stdcall Init_telescope_Panel_DLL(int32_t /*unused1*/, int32_t /*unused2*/, int32_t /*unused3*/) {
    vexa::exports::failing_quietly(
        [] {
            vexa::DriverState& state = Driver();
            vexa::config::Init_telescope_Panel(state, [&state](vexa::config::TSetupTelescope& dialog) {
                vexa::config::TSetupTelescope::ControllerButtons buttons;
                vexa::config::ConnectParameterButtons(state, buttons);
                vexa::config::ConnectFirmwareButtons(state, buttons);
                dialog.set_controller_buttons(std::move(buttons));
            });
            return true;
        },
        true);
}
