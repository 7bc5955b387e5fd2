/*
 * Handles the serial link's lowest layer: builds the port path, opens and configures the port,
 * sets its time-outs, purges it and closes it. FlushWriteRead is the single exchange: under the
 * link's transaction lock it checks both counts against their buffers, clears the port, writes the
 * request and reads the reply. Open_Cod_Eng and CloseCom work on a handle the caller holds, while
 * PurgePort and FlushWriteRead use the port the link itself reports.
 */
#include "link/transaction.h"

#include "base/driver_error.h"
#include "base/text.h"
#include "link/protocol.h"

namespace vexa::link {

namespace {

// Stops at whichever is smaller, count or buffer size, so a count beyond the span is never read;
// e.g. count 3 over {0x1A, 0x02} gives " 0x1A 0x02".
std::string hex_bytes(std::span<const uint8_t> bytes, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count && i < bytes.size(); ++i) s += " 0x" + text::hex_upper(bytes[i], 2);
    return s;
}

// The check on send_count comes first, so send[1] is only read when at least two bytes are to be
// sent.
bool is_stop_request(std::span<const uint8_t> send, uint8_t send_count) {
    // The literal default addresses of the two axis devices, whatever the configured base.
    return send_count >= 2 && send[1] == kStopRequest &&
           (send[0] == kDefaultDeviceAddress || send[0] == kDefaultDeviceAddress + 1);
}

}  // namespace

std::string ComPortName(uint8_t port) {
    // Ports above 9 need the Win32 device-namespace prefix; 3 gives "COM3", 12 gives "\\.\COM12".
    return (port <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(port);
}

bool Open_Cod_Eng(Link& link, uint8_t port, bool& configured, platform::PortHandle& handle) {
    Log& log = link.log();
    log.TraceInnerBegin("Open_Cod_Eng");
    const std::string path = ComPortName(port);
    configured = false;
    try {
        // With no opener the handle is left as the caller passed it, so an empty handle returns
        // false.
        if (link.ports() != nullptr) handle = link.ports()->open(path);
        if (!handle) return false;
        log.LogTagged("Open_Cod_Eng", "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ " + path + " Opened!");
        // A failed configure still returns true: the port is open, but no time-outs are set and
        // `configured` stays false.
        configured = handle->configure();
        if (configured) SetPortTimeouts(*handle, link.ReadTimeoutMs, link.WriteTimeoutMs);
        link.clock().sleep_ms(100);
        // The tail of a reply to a previous handle (the carriage return after a 13-byte version
        // text) may still have arrived during the pause: it must never be read as an answer.
        handle->discard_input();
        log.TraceInnerEnd("Open_Cod_Eng");
        return true;
    } catch (const std::exception&) {
        // Any exception from open, configure or the pause drops the handle and reports failure,
        // never throwing to the caller.
        handle.reset();
        configured = false;
        log.LogTagged("Open_Cod_Eng", path + " open failed!");
        log.TraceInnerEnd("Open_Cod_Eng");
        return false;
    }
}

void SetPortTimeouts(platform::SerialPort& port, uint16_t read_ms, uint16_t write_ms) {
    port.set_timeouts(read_ms, write_ms);
}

void CloseCom(Log& log, platform::PortHandle& handle) {
    if (!handle) return;
    handle.reset();
    log.LogTagged("CloseCom", "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ COM closed!");
}

bool PurgePort(const Link& link) {
    platform::SerialPort* port = link.port();
    // Without a port it returns false and nothing is purged.
    return port != nullptr && port->purge(link.UsePurgeComm);
}

void FlushWriteRead(Link& link, std::span<const uint8_t> send,
                    uint8_t send_count, uint32_t& written, std::span<uint8_t> receive,
                    uint8_t receive_count, uint32_t& read) {
    Log& log = link.log();
    log.TraceInnerBegin("FlushWriteRead");
    // The lock covers the checks, the exchange and the logging, so two transactions never
    // interleave their bytes.
    const Guard transaction(link.transaction_lock());
    try {
        if (receive.size() < receive_count)
            throw DriverError(text::format("FlushWriteRead -> Receive Buffer overflow  (%d>%d) !", receive_count,
                                           static_cast<unsigned>(receive.size())));
        if (send.size() < send_count)
            throw DriverError(text::format("FlushWriteRead -> Write Buffer overflow  (%d>%d) !", send_count,
                                           static_cast<unsigned>(send.size())));
        // Both counters are zeroed only after the buffer checks, so a throw leaves the caller's
        // values as they were.
        read = 0;
        written = 0;
        // The send span was checked at this point to hold send_count bytes, so is_stop_request
        // indexes safely.
        if (is_stop_request(send, send_count)) link.clock().sleep_ms(70);
        PurgePort(link);
        if (platform::SerialPort* port = link.port()) {
            written = port->write(send.data(), send_count);
            read = port->read(receive.data(), receive_count);
            // When a move reply does not begin with the acknowledgement, one more byte is read
            // over receive[0], and `read` then counts only that byte.
            if (send_count >= 2 && send[1] == cmd::MoveSteps && receive_count > 0 && receive[0] != kAcknowledge)
                read = port->read(receive.data(), 1);
        }
        if (log.enabled()) {
            const std::string sent = hex_bytes(send, send_count);
            // An empty reply is logged as an explicit error text, not as an empty byte list.
            const std::string received = read == 0 ? "NO BYTE READ-ERROR" : hex_bytes(receive, read);
            log.LogTagged("FlushWriteRead",
                          text::format("ReadWriteCOM sent[%s] rcv[%s] -> Byte written=%d/%d  Byte read=%d/%d", sent,
                                       received, send_count, written, receive_count, read));
        }
        log.TraceInnerEnd("FlushWriteRead");
    } catch (const std::exception& e) {
        log.LogTagged("FlushWriteRead", std::string("Exception dans FlushWriteRead : ") + e.what());
        // The exception is only logged here and goes on to the caller unchanged.
        throw;
    }
}

}  // namespace vexa::link
