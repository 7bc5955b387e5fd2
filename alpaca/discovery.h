// The protocol's discovery: a UDP socket on port 32227 that answers each "alpacadiscovery1"
// datagram with {"AlpacaPort": N}, the HTTP port, on a thread of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace vexa::alpaca {

inline constexpr uint16_t kDiscoveryPort = 32227;

class Discovery {
public:
    // Listens on `address` (the server's own: loopback unless the user chose otherwise) and
    // `port`; raises std::runtime_error (French) when the socket cannot be bound.
    Discovery(const std::string& address, uint16_t port, int http_port);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

private:
    void Run();

#ifdef _WIN32
    // Winsock for the lifetime of the socket (counted: the HTTP server holds its own).
    struct Winsock {
        Winsock();
        ~Winsock();
        Winsock(const Winsock&) = delete;
        Winsock& operator=(const Winsock&) = delete;
    } winsock_;
#endif
    int http_port_;
    std::intptr_t socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vexa::alpaca
