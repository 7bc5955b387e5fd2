// A short-lived link on a port of its own: the EEPROM exchange, the firmware upload, the port
// finder, the version query and the diagnostics tool each open a port for one job beside the
// connection (or without one), talk on it under a transaction lock of their own, and close it on
// every path when the object goes.
#pragma once
#include <cstdint>
#include <optional>

#include "link/link.h"

namespace vexa::link {

class OwnLink {
public:
    // Opens and configures port `number` (link/transaction.h: Open_Cod_Eng) with the opener, log,
    // clock and settings of `beside`, the connection's link; `read_timeout_ms` replaces its read
    // time-out.
    OwnLink(Link& beside, uint8_t number, std::optional<uint16_t> read_timeout_ms = std::nullopt);
    // Around a port the caller opened and configured itself (a tool that names its device).
    OwnLink(platform::PortHandle port, Log& log, platform::Clock& clock, LinkSettings settings);
    // Closes the port, logged as the connection's close is.
    ~OwnLink();
    OwnLink(const OwnLink&) = delete;
    OwnLink& operator=(const OwnLink&) = delete;

    // The device was opened (even if its line settings could not be applied).
    bool opened() const { return opened_; }
    // Opened and its line settings and time-outs applied: ready for requests.
    bool usable() const { return opened_ && configured_; }
    Link& link() { return link_; }
    Link* operator->() { return &link_; }

private:
    Link link_;
    bool opened_ = false;
    bool configured_ = false;
};

}  // namespace vexa::link
