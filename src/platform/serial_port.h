// Serial line seam: an open port and the means to open one by number.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vexa::platform {

// One open, exclusively owned serial device. Closing happens on destruction.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Applies 19200 baud, 8 data bits, no parity, one stop bit, binary mode, no flow control,
    // DTR and RTS control disabled, receive-character event mask. False when the line's current
    // state could not be read (nothing is applied then).
    virtual bool configure() = 0;
    // Total time-outs: a read of n bytes waits at most read_ms in all and returns what arrived;
    // there is no per-byte interval time-out.
    virtual void set_timeouts(uint16_t read_ms, uint16_t write_ms) = 0;
    // full: discard both queues and abort pending I/O; otherwise flush the output buffer only.
    virtual bool purge(bool full) = 0;
    virtual uint32_t write(const uint8_t* data, uint32_t count) = 0;
    virtual uint32_t read(uint8_t* data, uint32_t count) = 0;
    virtual void clear_dtr() = 0;
    // Drops whatever was received and not read yet.
    virtual void discard_input() {}
};

// A port handle as the driver holds it: empty means closed ("handle 0").
using PortHandle = std::unique_ptr<SerialPort>;

// Opens ports by their device path ("COM3", "\\.\COM12").
class SerialPortOpener {
public:
    virtual ~SerialPortOpener() = default;
    // Empty when the device cannot be created (absent, busy, no access).
    virtual PortHandle open(const std::string& device_path) = 0;
};

// Win32: CreateFile on the path. Portable: the path's port number is looked up as a link
// "comN" in a folder (VEXA_COM_DIR, else ./dosdevices) pointing at a tty or pty, like Wine's
// dosdevices folder; an absolute device path ("/dev/ttyUSB0") is opened as it is.
std::unique_ptr<SerialPortOpener> make_system_serial_opener();

}  // namespace vexa::platform
