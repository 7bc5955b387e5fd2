/*
 * Plays the far end of a pseudo-terminal. The constructor opens the master, makes the slave raw,
 * links folder/comN to the slave and starts a thread. That thread gathers each burst of bytes from
 * the master into one request, asks the responder for a reply, records the request and writes the
 * reply back. The destructor sets stop_ under the mutex and joins the thread before closing the
 * descriptors, and the stop takes effect within one 10 ms poll.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vexa::testing {

PtyPeer::PtyPeer(const std::string& folder, int port_number, Responder responder) : responder_(std::move(responder)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // Any failure among these three steps throws before a link or a thread exists.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
    slave_path_ = ptsname(master_);
    // Keep the slave open so the master never sees a hang-up between the driver's opens, and
    // make the line raw so that bytes travel unchanged.
    slave_keepalive_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave_keepalive_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_keepalive_, TCSANOW, &tio);
    std::filesystem::create_directories(folder);
    const std::string link = folder + "/com" + std::to_string(port_number);
    // A link left by an earlier peer for the same number is removed first, because create_symlink
    // fails when the path already exists.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(slave_path_, link);
    // The thread starts last, so run sees every member already set.
    thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
    ::close(slave_keepalive_);
    ::close(master_);
}

std::vector<std::vector<uint8_t>> PtyPeer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void PtyPeer::run() {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        pollfd p{master_, POLLIN, 0};
        // The 10 ms poll time-out lets the loop come back and check stop_ even on a silent line.
        if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
        // Gather one request: what arrives until the line is quiet for 5 ms.
        std::vector<uint8_t> request;
        uint8_t buf[256];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) request.insert(request.end(), buf, buf + n);
            pollfd q{master_, POLLIN, 0};
            // A request ends once 5 ms pass with no more input, so two writes closer together than
            // that arrive as one request.
            if (::poll(&q, 1, 5) <= 0) break;
        }
        // The responder runs outside the lock. The request is recorded after the reply is computed
        // but before the reply is written.
        const std::vector<uint8_t> reply = responder_(request);
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // An empty reply writes nothing, so the driver's read runs into its time-out.
        if (!reply.empty()) [[maybe_unused]] auto n = ::write(master_, reply.data(), reply.size());
    }
}

}  // namespace vexa::testing
