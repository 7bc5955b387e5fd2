// The serial link at its lowest level: port names, open/configure/close, and the one locked
// request/reply transaction through which every exchange with the controller passes.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "link/link.h"

namespace vexa::link {

// "COM3" for 0..9, "\\.\COM12" from 10 on.
std::string ComPortName(uint8_t port);

// Opens and configures a port through the link's opener, with the link's time-outs. True when the
// device was opened (even if its state was unreadable); `configured` only when the line settings
// and time-outs were applied.
bool Open_Cod_Eng(Link& link, uint8_t port, bool& configured, platform::PortHandle& handle);

void SetPortTimeouts(platform::SerialPort& port, uint16_t read_ms, uint16_t write_ms);

// Closes a non-empty handle and logs it; an empty handle is left alone silently.
void CloseCom(Log& log, platform::PortHandle& handle);

// Purge (both queues) or flush (output only), by the link's purge method.
bool PurgePort(const Link& link);

// One transaction under the link's transaction lock: clear, write send_count bytes, read receive_count
// bytes. A short reply is not an error: `read` tells. Raises DriverError when a count exceeds
// its buffer, before anything is written.
void FlushWriteRead(Link& link, std::span<const uint8_t> send,
                    uint8_t send_count, uint32_t& written, std::span<uint8_t> receive,
                    uint8_t receive_count, uint32_t& read);

}  // namespace vexa::link
