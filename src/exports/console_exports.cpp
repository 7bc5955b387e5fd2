// The console export: shows the console window created at connection.
#include <windows.h>

#include <cstdint>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"

extern "C" bool __stdcall ShowConsoleEngineDevice_DLL(int32_t) {
    return vexa::exports::failing_quietly(
        [] {
            vexa::DriverState& state = vexa::exports::Driver();
            // Before a connection, or after the close, there is no console to show.
            if (!state.ConsoleForm) return false;
            state.ConsoleForm->ShowConsole();
            return true;
        },
        false);
}
