// A link to the controller: one open port and what every transaction on it needs (its lock, the
// log, the clock for the stop request's pause, the time-outs, the devices' base address and the
// purge method). The connection keeps its link in the driver's state; a dialog, the console, the
// firmware upload or a diagnostics tool that opens a port of its own does it through a
// short-lived link (link/own_link.h), with a transaction lock of its own.
#pragma once
#include <cstdint>
#include <memory>

#include "base/locks.h"
#include "frame/log.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vexa::link {

// The link's settings, each named after its registry setting.
struct LinkSettings {
    uint8_t DeviceBaseAddress = 0xE0;  // link::kDefaultDeviceAddress
    uint16_t ReadTimeoutMs = 3000;
    uint16_t WriteTimeoutMs = 500;
    bool UsePurgeComm = false;
};

class Link : public LinkSettings {
public:
    // The connection's link: no port until the connection opens one through `ports`;
    // transactions take the driver's TransactionLock.
    Link(Log& log, platform::Clock& clock, Lock& transaction_lock, platform::SerialPortOpener* ports = nullptr);
    // A link on a port of its own: its time-outs are applied to the port, and its transactions
    // take a lock of its own.
    Link(platform::PortHandle port, Log& log, platform::Clock& clock, LinkSettings settings,
         platform::SerialPortOpener* ports = nullptr);
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    platform::SerialPort* port() const { return PortHandle.get(); }
    Lock& transaction_lock() { return *lock_; }
    Log& log() { return log_; }
    platform::Clock& clock() { return clock_; }
    // What opens ports by name for this link and the short-lived links beside it; may be null.
    platform::SerialPortOpener* ports() const { return ports_; }
    LinkSettings settings() const { return *this; }
    // The address of the device of an axis: DeviceBaseAddress + axis.
    uint8_t address_of(uint8_t axis) const { return static_cast<uint8_t>(DeviceBaseAddress + axis); }

    platform::PortHandle PortHandle;

private:
    Log& log_;
    platform::Clock& clock_;
    platform::SerialPortOpener* ports_;
    std::unique_ptr<Lock> own_lock_;
    Lock* lock_;
};

}  // namespace vexa::link
