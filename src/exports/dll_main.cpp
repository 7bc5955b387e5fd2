#include <windows.h>

#include "exports/driver_instance.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH: vexa::exports::note_loading_thread(GetCurrentThreadId()); break;
        case DLL_PROCESS_DETACH:
            // At process exit other threads are gone mid-work: leave everything to the system.
            if (reserved == nullptr) vexa::exports::release_driver();
            break;
        default: break;
    }
    return TRUE;
}
