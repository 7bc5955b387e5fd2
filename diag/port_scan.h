// The serial ports that exist on this machine, and a scan of them for a controller.
#pragma once
#include <string>
#include <vector>

namespace vexa::diag {

// The ports the system declares ("COM3"... from the serial-port list of the registry, natively
// the links comN of VEXA_COM_DIR), then, natively, the USB serial adapters /dev/ttyUSB* and
// /dev/ttyACM*, each once.
std::vector<std::string> ListPorts();

struct PortScan {
    std::string port;
    std::string finding;  // one line: what answered on the port, or why nothing did
    bool controller = false;
};

// Opens each port in turn and asks both devices for their status and version; never writes
// anything else.
std::vector<PortScan> ScanPorts(const std::vector<std::string>& ports);

}  // namespace vexa::diag
