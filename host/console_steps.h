// The console window as a user drives it: shown by the host, refreshed by the polls, its PEC
// buttons pressed, the controller's PEC table recorded, saved to a file, erased and loaded back.
#pragma once
#include <windows.h>

#include <string>

#include "driver_library.h"
#include "person.h"
#include "transcript.h"

namespace host {

// Runs the console steps on a connected driver; `folder` (a Windows path) receives the PEC
// files. Returns the console's window, for the checks after the close.
HWND console_steps(DriverLibrary& d, Person& person, const std::wstring& folder, Transcript& out);

// After the close: the console's window is gone and takes no refresh request any more.
void console_after_close(HWND console, Transcript& out);

}  // namespace host
