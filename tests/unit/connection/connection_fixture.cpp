/*
 * Builds a driver state on the fake platform for connection tests. The constructor writes registry
 * settings, makes the state with the counting opener and has the core's questions answered in
 * code. The destructor closes the device. CountingOpener sits in front of the simulator's opener:
 * it counts opens, can hold up the first one and can swap one numbered open for a port whose
 * configure fails. Controllers are attached to numbered ports and also kept in lines. Registry
 * values are stored as dwords, or as eight raw bytes for doubles.
 */
#include "unit/connection/connection_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "connection/close.h"
#include "connection/connect.h"

namespace vexa::connection::testing {

namespace {

// A port of the simulator whose configuration fails; the rest goes to the port.
class UnconfigurablePort final : public platform::SerialPort {
public:
    explicit UnconfigurablePort(platform::PortHandle inner) : inner_(std::move(inner)) {}
    // Always fails, so the connection sees a port it cannot configure while reads and writes still
    // reach the simulated line.
    bool configure() override { return false; }
    void set_timeouts(uint16_t read_ms, uint16_t write_ms) override { inner_->set_timeouts(read_ms, write_ms); }
    bool purge(bool full) override { return inner_->purge(full); }
    uint32_t write(const uint8_t* data, uint32_t count) override { return inner_->write(data, count); }
    uint32_t read(uint8_t* data, uint32_t count) override { return inner_->read(data, count); }
    void clear_dtr() override { inner_->clear_dtr(); }
    void discard_input() override { inner_->discard_input(); }

private:
    platform::PortHandle inner_;
};

}  // namespace

platform::PortHandle CountingOpener::open(const std::string& device_path) {
    // Sleeps in real time, not on the fake clock, and only while opens is still zero.
    if (opens == 0 && first_open_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(first_open_delay_ms));
    platform::PortHandle port = inner_.open(device_path);
    // opens is incremented before the comparison, so 1 selects the first open and the default 0
    // never matches. A null port passes through unwrapped.
    if (++opens == unconfigurable_open && port) return std::make_unique<UnconfigurablePort>(std::move(port));
    return port;
}

ConnectionFixture::ConnectionFixture() {
    // Starts with an empty serial-port list; tests declare their own.
    declare_ports({});
    put_int("Port", 3);
    put_bool("FindAutoPort", false);
    put_bool("LogEnabled", true);
    // The settings above are written before the state is made.
    state_ = fake.make_state(&opener);
    ::vexa::testing::AnswerInCode(*state_, answers);
}

// Closes the device at the end of each test.
ConnectionFixture::~ConnectionFixture() { CloseCodeursDevice(*state_); }

std::shared_ptr<sim::Line> ConnectionFixture::add_controller(int number) {
    auto line = std::make_shared<sim::Line>(clock);
    ports.attach(number, line);
    lines.push_back(line);
    return line;
}

void ConnectionFixture::put_int(const std::string& name, int32_t v) {
    // Negative values keep their bit pattern through the cast, so -1 is stored as 0xFFFFFFFF.
    registry.put(name, platform::RegistryValue::from_dword(static_cast<uint32_t>(v)));
}

void ConnectionFixture::put_bool(const std::string& name, bool v) { put_int(name, v ? 1 : 0); }

void ConnectionFixture::put_float(const std::string& name, double v) {
    std::vector<uint8_t> bytes(8);
    // Copies the double's eight bytes in host byte order.
    std::memcpy(bytes.data(), &v, 8);
    registry.put(name, platform::RegistryValue::from_binary(bytes));
}

bool ConnectionFixture::connect(int32_t* period) {
    int32_t p = 0;
    const bool ok = InitCodeursDevice(*state_, p, 77, latitude, longitude);
    // p starts at 0 and is copied out even when the connection fails.
    if (period) *period = p;
    return ok;
}

std::vector<std::string> ConnectionFixture::message_texts() const {
    return answers.notices;
}

std::string ConnectionFixture::log_text() const { return ::vexa::testing::read_file(state_->log.file_path()); }

}  // namespace vexa::connection::testing
