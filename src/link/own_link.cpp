/*
 * Opens or wraps the port of a one-job link that takes the connection link's log, clock, opener
 * and settings, and closes that port when the object goes.
 */
#include "link/own_link.h"

#include "link/transaction.h"

namespace vexa::link {

namespace {
LinkSettings with_read_timeout(LinkSettings settings, std::optional<uint16_t> read_timeout_ms) {
    if (read_timeout_ms) settings.ReadTimeoutMs = *read_timeout_ms;
    return settings;
}
}  // namespace

OwnLink::OwnLink(Link& beside, uint8_t number, std::optional<uint16_t> read_timeout_ms)
    : link_(platform::PortHandle{}, beside.log(), beside.clock(), with_read_timeout(beside.settings(), read_timeout_ms),
            beside.ports()) {
    opened_ = Open_Cod_Eng(link_, number, configured_, link_.PortHandle);
}

// A caller's port counts as opened and configured when it is not null; opened_ is declared before
// configured_, so it is already set here.
OwnLink::OwnLink(platform::PortHandle port, Log& log, platform::Clock& clock, LinkSettings settings)
    : link_(std::move(port), log, clock, settings), opened_(link_.PortHandle != nullptr), configured_(opened_) {}

OwnLink::~OwnLink() { CloseCom(link_.log(), link_.PortHandle); }

}  // namespace vexa::link
