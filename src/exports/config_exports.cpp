// The configuration panel export.
#include <windows.h>

#include <cstdint>

#include "config/panel.h"
#include "exports/driver_instance.h"
#include "exports/error_boundary.h"

using vexa::exports::Driver;

// The three arguments are the host's and carry nothing the panel uses.
extern "C" void __stdcall Init_telescope_Panel_DLL(int32_t /*unused1*/, int32_t /*unused2*/, int32_t /*unused3*/) {
    vexa::exports::failing_quietly(
        [] {
            vexa::config::Init_telescope_Panel(Driver());
            return true;
        },
        true);
}
