// The soak scenario of the host stand-in (see soak.cpp).
#pragma once
#include <string>
#include <vector>

#include "driver_library.h"
#include "transcript.h"

namespace host {

// soak [--minutes M]: returns 0 when no call exceeded its bound and the final reading worked.
int soak(DriverLibrary& d, const std::vector<std::string>& args, Transcript& out);

}  // namespace host
