/*
 * Opens a serial line by COM number, through a "comN" link in a folder, or by an absolute device
 * path, and drives it with termios and poll. The opener opens the device non-blocking and locks it
 * for exclusive use, then hands the descriptor to the port object, which closes it when destroyed.
 * configure puts the line in raw 19200-baud 8N1 with no flow control. Reads and writes then loop
 * over poll under one overall deadline per call. Until set_timeouts is called, both limits are 0,
 * which means no deadline at all.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "platform/serial_port.h"

namespace vexa::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A tty or pty opened exclusively, read with poll() so that a read of n bytes waits at most the
// total read time-out, as the Windows total time-outs do.
class PosixSerialPort final : public SerialPort {
public:
    explicit PosixSerialPort(int fd) : fd_(fd) {}
    ~PosixSerialPort() override { ::close(fd_); }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    // The result of tcsetattr is not checked, so this returns true once the current attributes
    // were read.
    bool configure() override {
        termios tio{};
        if (tcgetattr(fd_, &tio) != 0) return false;
        cfmakeraw(&tio);
        cfsetispeed(&tio, B19200);
        cfsetospeed(&tio, B19200);
        tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // With VMIN and VTIME both 0, the kernel never waits in read(); all waiting is done by
        // poll in transfer.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &tio);
        return true;
    }
    void set_timeouts(uint16_t read_ms, uint16_t write_ms) override {
        read_ms_ = read_ms;
        write_ms_ = write_ms;
    }
    bool purge(bool full) override {
        // A full purge drops both queues. Otherwise, tcdrain waits until the queued output has
        // been sent.
        if (full) return tcflush(fd_, TCIOFLUSH) == 0;
        return tcdrain(fd_) == 0;
    }
    uint32_t write(const uint8_t* data, uint32_t count) override {
        return transfer(count, write_ms_, POLLOUT, [&](uint32_t done) {
            return ::write(fd_, data + done, count - done);
        });
    }
    uint32_t read(uint8_t* data, uint32_t count) override {
        return transfer(count, read_ms_, POLLIN, [&](uint32_t done) {
            return ::read(fd_, data + done, count - done);
        });
    }
    void discard_input() override { tcflush(fd_, TCIFLUSH); }
    void clear_dtr() override {
        int bits = TIOCM_DTR;
        ioctl(fd_, TIOCMBIC, &bits);
    }

private:
    // Moves up to count bytes before one deadline and returns how many moved. Example: reading 10
    // bytes with read_ms 500, if 4 bytes arrive after 100 ms, the next poll waits about 400 ms for
    // the rest.
    template <class Io>
    uint32_t transfer(uint32_t count, uint16_t total_ms, short events, Io io) {
        uint32_t done = 0;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(total_ms);
        while (done < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            // A total of 0 skips the deadline check, so the loop runs until everything has moved
            // or an error occurs.
            if (left <= 0 && total_ms != 0) break;
            pollfd p{fd_, events, 0};
            // A poll timeout of -1 waits without limit, which matches a total of 0.
            const int ready = ::poll(&p, 1, total_ms == 0 ? -1 : static_cast<int>(left));
            // An interrupted poll is retried with the time that is left.
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            if ((p.revents & events) == 0) {
                // Hang-up with nothing to read: wait out the time-out like a silent line would.
                if (p.revents & (POLLHUP | POLLERR)) {
                    // Sleeps for the rest of the time-out so that a hung-up pty takes as long as a
                    // silent line.
                    if (left > 0) ::poll(nullptr, 0, static_cast<int>(left));
                    break;
                }
                continue;
            }
            const ssize_t n = io(done);
            // EAGAIN can occur because the descriptor is non-blocking, so it is retried rather
            // than ending the transfer.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            done += static_cast<uint32_t>(n);
        }
        return done;
    }

    int fd_;
    uint16_t read_ms_ = 0;
    uint16_t write_ms_ = 0;
};

// "COM3" or "\\.\COM12" -> 3 or 12; empty when the path names no COM port.
std::optional<int64_t> port_number(const std::string& device_path) {
    // Searches from the end so that "\\.\COM12" finds the final "COM" and parses "12".
    const auto at = device_path.rfind("COM");
    if (at == std::string::npos) return std::nullopt;
    return text::parse_int(std::string_view(device_path).substr(at + 3));
}

std::string links_folder() {
    if (const char* env = std::getenv("VEXA_COM_DIR"); env && *env) return env;
    return "dosdevices";
}

class PosixSerialOpener final : public SerialPortOpener {
public:
    PortHandle open(const std::string& device_path) override {
        std::string link = device_path;
        // An absolute path is opened as given; any other path must contain a COM number.
        if (device_path.empty() || device_path[0] != '/') {
            const auto number = port_number(device_path);
            if (!number) return nullptr;
            // For example, "COM3" with the default folder becomes "dosdevices/com3".
            link = links_folder() + "/com" + std::to_string(*number);
        }
        // O_NONBLOCK keeps open() from waiting on the line, and O_NOCTTY keeps the device from
        // becoming the controlling terminal.
        const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        // Exclusive use, as Windows grants it. TIOCEXCL does not hold back a privileged process,
        // so an advisory lock on the device marks it taken as well.
        if (ioctl(fd, TIOCEXCL) != 0 && !isatty(fd)) {
            ::close(fd);
            return nullptr;
        }
        // A non-blocking exclusive flock fails at once when another process holds the device.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            // errno is set after close() so that the caller sees EBUSY rather than whatever close
            // left behind.
            errno = EBUSY;
            return nullptr;
        }
        return std::make_unique<PosixSerialPort>(fd);
    }
};

}  // namespace

std::unique_ptr<SerialPortOpener> make_system_serial_opener() { return std::make_unique<PosixSerialOpener>(); }

}  // namespace vexa::platform
