#include "unit/connection/connection_fixture.h"

#include <cstring>

#include "connection/calibration.h"
#include "connection/connect.h"

namespace vexa::connection::testing {

ConnectionFixture::ConnectionFixture() : toolkit(clock), pump(toolkit, thread_ids), ports(clock) {
    declare_ports({});
    put_int("Port", 3);
    put_bool("FindAutoPort", false);
    put_bool("LogEnabled", true);
    PlatformServices services;
    services.clock = &clock;
    services.ports = &ports;
    services.pump = &pump;
    services.registry = &registry;
    services.toolkit = &toolkit;
    services.documents_folder = documents.path();
    state_ = std::make_unique<DriverState>(services);
}

ConnectionFixture::~ConnectionFixture() { CloseCodeursDevice(*state_); }

std::shared_ptr<sim::Line> ConnectionFixture::add_controller(int number) {
    auto line = std::make_shared<sim::Line>(clock);
    ports.attach(number, line);
    lines.push_back(line);
    return line;
}

void ConnectionFixture::put_int(const std::string& name, int32_t v) {
    registry.put(name, platform::RegistryValue::from_dword(static_cast<uint32_t>(v)));
}

void ConnectionFixture::put_bool(const std::string& name, bool v) { put_int(name, v ? 1 : 0); }

void ConnectionFixture::put_float(const std::string& name, double v) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    registry.put(name, platform::RegistryValue::from_binary(bytes));
}

bool ConnectionFixture::connect(int32_t* period) {
    int32_t p = 0;
    const bool ok = InitCodeursDevice(*state_, p, 77, latitude, longitude);
    if (period) *period = p;
    return ok;
}

std::vector<std::string> ConnectionFixture::message_texts() const {
    std::vector<std::string> texts;
    for (const auto& m : toolkit.message_boxes()) texts.push_back(m.request.text);
    return texts;
}

std::string ConnectionFixture::log_text() const { return ::vexa::testing::read_file(state_->log.file_path()); }

}  // namespace vexa::connection::testing
