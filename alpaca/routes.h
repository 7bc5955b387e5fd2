// The server's HTTP routes: the management API, telescope 0's members, and the setup pages.
#pragma once
#include <atomic>
#include <cstdint>

#include <httplib.h>

#include "alpaca/server_settings.h"
#include "alpaca/telescope.h"

namespace vexa::alpaca {

// Largest request body accepted; a form of the protocol is a few hundred bytes.
inline constexpr size_t kMaxRequestBytes = 16 * 1024;

class Routes {
public:
    Routes(Telescope& telescope, ServerSettings& settings, service::MountService& service);
    void Install(httplib::Server& server);

private:
    void Device(const httplib::Request& request, httplib::Response& response, bool put);
    void Management(const httplib::Request& request, httplib::Response& response);
    void SetupPage(const httplib::Request& request, httplib::Response& response);
    void SaveSetup(const httplib::Request& request, httplib::Response& response);
    uint32_t NextTransaction() { return ++server_transaction_; }

    Telescope& telescope_;
    ServerSettings& settings_;
    service::MountService& service_;
    std::atomic<uint32_t> server_transaction_{0};
};

}  // namespace vexa::alpaca
