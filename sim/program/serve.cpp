/*
 * Serves the simulated line over a POSIX pseudo-terminal or a real tty. OpenPty and OpenTty
 * produce a raw ServedDevice, and StopSignals turns the stop and control signals into a readable
 * descriptor. Serve then loops: it takes the Line's time, runs the tick callback, writes the reply
 * bytes whose time has come, and waits in ppoll on the device and the signal descriptor until the
 * next byte is due, at most 0.1 s. Bytes it reads go to Line::receive, and the timed replies that
 * come back are queued in order. FileDescriptor and SymbolicLink tie the descriptor and the link
 * to the lifetime of an object.
 */
#include "serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace vexa::sim {

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// cfmakeraw turns off echo, line editing and character translation, so each byte passes unchanged.
// VMIN 1 with VTIME 0 makes a read return once one byte is there. Only a real tty gets 19200 baud
// and CLOCAL|CREAD (modem lines ignored, receiver on).
void MakeRaw(int fd, bool set_speed) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) throw SystemError("cannot read the line settings");
    cfmakeraw(&tio);
    if (set_speed) {
        cfsetispeed(&tio, B19200);
        cfsetospeed(&tio, B19200);
        tio.c_cflag |= CLOCAL | CREAD;
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) throw SystemError("cannot set the line raw");
}

timespec ToTimespec(double seconds) {
    // Clamped to [0, 1], so a due time already past gives a zero wait and ppoll returns at once.
    // For example, 0.0025 s gives tv_sec 0 and tv_nsec 2500000.
    seconds = std::clamp(seconds, 0.0, 1.0);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    return ts;
}

// Writes what the client can take now; a client that stops reading loses the rest.
void WriteBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A zero result or any other error, EAGAIN on the
        // non-blocking descriptor included, drops the remaining bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Empties what the last client left unread in the pty, as closing a serial port does on
// Windows, so that its next client does not read stale reply bytes.
void DiscardClientInput(const std::string& path) {
    // Opening the client side non-blocking keeps the open from waiting. If it fails, nothing is
    // flushed.
    FileDescriptor slave(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave.get() >= 0) ::tcflush(slave.get(), TCIOFLUSH);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// The self-check keeps a self-move from closing the descriptor it is about to keep.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Hands ownership to the caller. This object will not close the descriptor afterwards.
int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Removing whatever is at the path first lets a stale link be replaced; a failing unlink is
// ignored.
SymbolicLink::SymbolicLink(const std::string& target, std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    if (::symlink(target.c_str(), path_.c_str()) != 0) throw SystemError("cannot create the link " + path_);
}

SymbolicLink::~SymbolicLink() { ::unlink(path_.c_str()); }

ServedDevice OpenPty() {
    ServedDevice device;
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
    device.fd = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (device.fd.get() < 0) throw SystemError("cannot create a pseudo-terminal");
    // A client can open the slave whose name ptsname_r returns only after grantpt and unlockpt
    // have succeeded.
    if (::grantpt(device.fd.get()) != 0 || ::unlockpt(device.fd.get()) != 0) {
        throw SystemError("cannot unlock the pseudo-terminal");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(device.fd.get(), name.data(), name.size()) != 0) throw SystemError("no pseudo-terminal name");
    device.path = name.data();
    MakeRaw(device.fd.get(), false);
    ::fcntl(device.fd.get(), F_SETFL, ::fcntl(device.fd.get(), F_GETFL) | O_NONBLOCK);
    device.is_pty = true;
    return device;
}

ServedDevice OpenTty(const std::string& path) {
    ServedDevice device;
    device.fd = FileDescriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (device.fd.get() < 0) throw SystemError("cannot open " + path);
    MakeRaw(device.fd.get(), true);
    device.path = path;
    return device;
}

// Blocks SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 so they are not acted on at delivery but only read
// through the signalfd. Ignoring SIGPIPE makes a write to a closed peer fail with an error instead
// of ending the process.
FileDescriptor StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) throw SystemError("cannot block the stop signals");
    ::signal(SIGPIPE, SIG_IGN);
    FileDescriptor fd(::signalfd(-1, &set, SFD_CLOEXEC));
    if (fd.get() < 0) throw SystemError("cannot watch the stop signals");
    return fd;
}

// Reads the signal that woke the server: SIGUSR1 silences both devices, SIGUSR2 makes them
// answer again; any other signal stops the server.
static bool StopRequested(int stop_fd, Line& line) {
    signalfd_siginfo info{};
    // A short or failed read of the signal record counts as a stop.
    if (::read(stop_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return true;
    if (info.ssi_signo != SIGUSR1 && info.ssi_signo != SIGUSR2) return true;
    // SIGUSR1 sets both devices silent and SIGUSR2 clears both.
    for (int d = 0; d < 2; ++d) line.set_silent(d, info.ssi_signo == SIGUSR1);
    return false;
}

int Serve(ServedDevice& device, Line& line, int stop_fd, std::optional<double> close_at,
          const std::function<void(double)>& tick) {
    // Reply bytes go out at their time: with the kernel's default timer slack (50 µs) every wait
    // for the next one could end that much later, and each reply would come late by it.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::deque<TimedByte> outgoing;
    std::array<uint8_t, 512> buffer{};
    const int fd = device.fd.get();
    bool input_discarded = false;
    for (;;) {
        // All timing uses the Line's clock, the same one that stamps the queued replies.
        const double now = line.now();
        if (tick) tick(now);
        if (close_at && now >= *close_at) {
            line.close();
            return 0;
        }
        std::vector<uint8_t> due;
        // Every byte already due is gathered and written in a single call.
        while (!outgoing.empty() && outgoing.front().time <= now) {
            due.push_back(outgoing.front().value);
            outgoing.pop_front();
        }
        if (!due.empty()) WriteBytes(fd, due);

        // The wait is shortened to the next due byte or to the close time. A byte due 0.5 ms ahead
        // gives a 0.0005 s wait.
        double wait = 0.1;
        if (!outgoing.empty()) wait = std::min(wait, outgoing.front().time - now);
        if (close_at) wait = std::min(wait, *close_at - now);
        const timespec ts = ToTimespec(wait);
        std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
        const int ready = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::cerr << "vexa-sim: poll failed: " << std::strerror(errno) << "\n";
            return 1;
        }
        // A signal is handled before any device input, and continue reads the clock again.
        if (fds[1].revents & POLLIN) {
            if (StopRequested(stop_fd, line)) return 0;
            continue;
        }
        // The flag is reset as soon as the device shows no hang-up, so the departure of each pty
        // client is flushed once.
        if ((fds[0].revents & POLLHUP) == 0) input_discarded = false;
        // A zero-length read, or an error other than EINTR or EAGAIN, falls through to the hang-up
        // handling below.
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                const auto replies = line.receive(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
                outgoing.insert(outgoing.end(), replies.begin(), replies.end());
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        } else if ((fds[0].revents & (POLLHUP | POLLERR)) == 0) {
            continue;
        }
        // On a real tty, a hang-up or a failed read ends serving with result 1.
        if (!device.is_pty) {
            std::cerr << "vexa-sim: the line " << device.path << " hung up\n";
            return 1;
        }
        // No client has the pty open: what was queued for the last one is lost.
        outgoing.clear();
        if (!input_discarded) {
            DiscardClientInput(device.path);
            input_discarded = true;
        }
        // With no client attached, the pty master keeps reporting POLLHUP. Pausing 20 ms here
        // while watching only the stop descriptor keeps the loop from spinning.
        std::array<pollfd, 1> stop{{{stop_fd, POLLIN, 0}}};
        const timespec pause = ToTimespec(0.02);
        if (::ppoll(stop.data(), stop.size(), &pause, nullptr) > 0 && StopRequested(stop_fd, line)) return 0;
    }
}

}  // namespace vexa::sim
