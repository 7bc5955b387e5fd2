// Opens the port the user named, and says in one line why when it cannot.
#pragma once
#include <string>

#include "platform/serial_port.h"

namespace vexa::diag {

// "COM3" (Windows, or a link comN under VEXA_COM_DIR natively) or a device path ("/dev/ttyUSB0").
// Raises DiagFailure: port absent, held by another program, or refusing its line settings.
platform::PortHandle OpenPort(const std::string& name);

}  // namespace vexa::diag
