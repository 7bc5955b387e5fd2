/*
 * Answers Alpaca discovery datagrams for this server. The constructor opens a UDP socket, binds it
 * to the given IPv4 address and port, and only then starts a thread running Run. Run waits on the
 * socket and replies to each datagram that begins with the query text, naming the HTTP port. The
 * destructor raises stopping_, joins the thread and closes the socket, in that order. On Windows
 * the Winsock member keeps the library started for as long as the socket exists.
 */
#include "alpaca/discovery.h"

#include <cstring>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

namespace vexa::alpaca {

namespace {

// Only the first kQuery.size() bytes of a datagram are compared, so a query with trailing bytes is
// still answered.
constexpr std::string_view kQuery = "alpacadiscovery1";

#ifdef _WIN32
using Socket = SOCKET;
void CloseSocket(std::intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
#else
using Socket = int;
void CloseSocket(std::intptr_t s) { ::close(static_cast<int>(s)); }
#endif

}  // namespace

#ifdef _WIN32
Discovery::Winsock::Winsock() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Découverte : Winsock indisponible");
}
Discovery::Winsock::~Winsock() { WSACleanup(); }
#endif

// winsock_ is declared before socket_, so Winsock is started before socket() is called and is
// cleaned up only after the destructor body has closed the socket.
Discovery::Discovery(const std::string& address, uint16_t port, int http_port) : http_port_(http_port) {
    const Socket s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
#ifdef _WIN32
    if (s == INVALID_SOCKET) throw std::runtime_error("Découverte : socket UDP impossible");
#else
    if (s < 0) throw std::runtime_error("Découverte : socket UDP impossible");
#endif
    socket_ = static_cast<std::intptr_t>(s);
    // Several Alpaca servers of one machine share the discovery port.
    const int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Each failure closes the socket before throwing, because the destructor does not run for an
    // object whose constructor threw.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        CloseSocket(socket_);
        throw std::runtime_error("Découverte : adresse IPv4 invalide « " + address + " »");
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        CloseSocket(socket_);
        throw std::runtime_error("Découverte : le port UDP " + std::to_string(port) + " est indisponible sur " + address);
    }
    // The thread starts last, so every throw above happens before a joinable std::thread exists to
    // be destroyed.
    thread_ = std::thread([this] { Run(); });
}

Discovery::~Discovery() {
    // Joining before closing keeps Run from polling a closed handle; the join can wait up to one
    // 200 ms poll timeout.
    stopping_ = true;
    thread_.join();
    CloseSocket(socket_);
}

void Discovery::Run() {
    // Built once. For example, with http_port_ 11111 every reply is {"AlpacaPort":11111}.
    const std::string answer = nlohmann::json{{"AlpacaPort", http_port_}}.dump();
    const auto s = static_cast<Socket>(socket_);
    while (!stopping_) {
#ifdef _WIN32
        WSAPOLLFD ready{s, POLLRDNORM, 0};
        if (WSAPoll(&ready, 1, 200) <= 0) continue;
#else
        pollfd ready{s, POLLIN, 0};
        // A timeout (0) or an error (negative) goes back to re-check stopping_, so the loop
        // notices a stop within about 200 ms.
        if (::poll(&ready, 1, 200) <= 0) continue;
#endif
        char buffer[256];
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        const auto received = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peer_size);
        // A recvfrom error returns a negative count and is skipped here as well; a datagram longer
        // than 256 bytes is truncated to its start.
        if (received < static_cast<int>(kQuery.size())) continue;
        if (std::string_view(buffer, kQuery.size()) != kQuery) continue;
        ::sendto(s, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<const sockaddr*>(&peer), peer_size);
    }
}

}  // namespace vexa::alpaca
