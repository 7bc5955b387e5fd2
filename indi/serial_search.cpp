/*
 * Lists the serial ports to try for a connection and records the one the controller answered on.
 */
#include "serial_search.h"

#include <algorithm>

namespace vexa::indi {

std::vector<std::string> SerialSearch::Candidates() const {
    std::vector<std::string> ports;
    // A null or empty chosen port is left out, and copies of it among the system's ports are
    // skipped, so it is tried once and first.
    if (PortT[0].text != nullptr && PortT[0].text[0] != '\0') ports.emplace_back(PortT[0].text);
    if (AutoSearchS[0].s == ISS_ON)
        for (const std::string& port : m_SystemPorts)
            if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    return ports;
}

void SerialSearch::Found(const std::string& port) {
    if (PortT[0].text != nullptr && port == PortT[0].text) return;
    IUSaveText(&PortT[0], port.c_str());
    IDSetText(&PortTP, nullptr);
}

}  // namespace vexa::indi
