// The server's HTTP routes: the management API, telescope 0's members, and the setup pages.
#pragma once
#include <atomic>
#include <cstdint>

#include "alpaca/http_server.h"
#include "alpaca/server_settings.h"
#include "alpaca/telescope.h"

namespace vexa::alpaca {

// Largest request body accepted; a form of the protocol is a few hundred bytes.
inline constexpr size_t kMaxRequestBytes = 16 * 1024;

class Routes {
public:
    Routes(Telescope& telescope, ServerSettings& settings, service::MountService& service);
    // The answer to one request; called from several connections' threads at once.
    HttpReply Handle(const HttpRequest& request);

private:
    HttpReply Device(const HttpRequest& request, const std::string& type, const std::string& number,
                     const std::string& member);
    HttpReply Management(const HttpRequest& request, const std::string& what);
    HttpReply SetupPage(const HttpRequest& request);
    HttpReply SaveSetup(const HttpRequest& request);
    uint32_t NextTransaction() { return ++server_transaction_; }

    Telescope& telescope_;
    ServerSettings& settings_;
    service::MountService& service_;
    std::atomic<uint32_t> server_transaction_{0};
};

}  // namespace vexa::alpaca
