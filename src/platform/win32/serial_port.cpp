/*
 * Opens serial devices with CreateFileW and drives them through the Win32 comm calls.
 * make_system_serial_opener returns an opener whose open gives a Win32SerialPort owning the
 * handle, or null when the device cannot be opened. The port sets the line to 19200 baud, 8 data
 * bits, no parity and one stop bit, applies read and write timeouts, and moves bytes with
 * synchronous reads and writes that return the count transferred.
 */
#include <windows.h>

#include "platform/serial_port.h"
#include "platform/win32/wide_text.h"

namespace vexa::platform {

namespace {

class Win32SerialPort final : public SerialPort {
public:
    explicit Win32SerialPort(HANDLE h) : handle_(h) {}
    // Closes the handle it was given; copying is deleted so that the handle has a single owner.
    ~Win32SerialPort() override { CloseHandle(handle_); }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool configure() override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // Reads the current state first, so any field not set below keeps the driver's value.
        if (!GetCommState(handle_, &dcb)) return false;
        dcb.BaudRate = CBR_19200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        // The whole flags word: binary mode alone; every check, flow control and DTR/RTS line off.
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
        SetCommState(handle_, &dcb);
        // Only received-character events are watched.
        SetCommMask(handle_, EV_RXCHAR);
        return true;
    }
    void set_timeouts(uint16_t read_ms, uint16_t write_ms) override {
        COMMTIMEOUTS t{};
        // With the interval and the multiplier both zero, a read waits up to read_ms in total and
        // then returns whatever has arrived, possibly nothing. For example, a read_ms of 500
        // allows at most half a second per read.
        t.ReadIntervalTimeout = 0;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = read_ms;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = write_ms;
        SetCommTimeouts(handle_, &t);
    }
    bool purge(bool full) override {
        // A full purge aborts pending transfers and empties both buffers; otherwise the call only
        // waits until queued output has been sent.
        if (full) return PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != 0;
        return FlushFileBuffers(handle_) != 0;
    }
    uint32_t write(const uint8_t* data, uint32_t count) override {
        DWORD n = 0;
        WriteFile(handle_, data, count, &n, nullptr);
        // Returns the count actually written, which can be short once the write timeout expires,
        // or 0 when nothing was written.
        return n;
    }
    uint32_t read(uint8_t* data, uint32_t count) override {
        DWORD n = 0;
        ReadFile(handle_, data, count, &n, nullptr);
        return n;
    }
    void clear_dtr() override { EscapeCommFunction(handle_, CLRDTR); }
    void discard_input() override { PurgeComm(handle_, PURGE_RXCLEAR); }

private:
    HANDLE handle_;
};

class Win32SerialOpener final : public SerialPortOpener {
public:
    PortHandle open(const std::string& device_path) override {
        const std::wstring path = win32::widen(device_path);
        // Share mode 0 opens the port exclusively. Without the overlapped flag, reads and writes
        // are synchronous.
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32SerialPort>(h);
    }
};

}  // namespace

std::unique_ptr<SerialPortOpener> make_system_serial_opener() { return std::make_unique<Win32SerialOpener>(); }

}  // namespace vexa::platform
