// What the host stand-in does with the driver, one scenario at a time.
#pragma once
#include <string>
#include <vector>

#include "driver_library.h"
#include "transcript.h"

namespace host {

// Runs the named scenario; returns the process exit code (0 when everything checked out).
int run_scenario(const std::string& name, const std::vector<std::string>& args, DriverLibrary& driver,
                 Transcript& out);

}  // namespace host
