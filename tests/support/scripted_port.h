// A serial port played by a test: every write is recorded and answered by a function; a read
// that finds too few bytes waits out the read time-out on the fake clock, as a real line would.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vexa::testing {

class ScriptedPort final : public platform::SerialPort {
public:
    using Bytes = std::vector<uint8_t>;
    using Responder = std::function<Bytes(const Bytes& written)>;

    ScriptedPort(platform::FakeClock& clock, Responder responder) : clock_(clock), responder_(std::move(responder)) {}

    bool configure() override { return configurable; }
    void set_timeouts(uint16_t read_ms, uint16_t) override { read_timeout_ms_ = read_ms; }
    bool purge(bool full) override {
        if (full) pending_.clear();
        return true;
    }
    uint32_t write(const uint8_t* data, uint32_t count) override;
    uint32_t read(uint8_t* data, uint32_t count) override;
    void clear_dtr() override {}

    std::vector<Bytes> writes() const;
    uint16_t read_timeout_ms() const { return read_timeout_ms_; }
    bool configurable = true;

private:
    platform::FakeClock& clock_;
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<Bytes> writes_;
    std::deque<uint8_t> pending_;
    uint16_t read_timeout_ms_ = 0;
};

// Opens the scripted ports it was given, by device path; any other path is absent. Each open
// hands out a proxy, so a port can be opened, closed and opened again.
class ScriptedOpener final : public platform::SerialPortOpener {
public:
    void add(const std::string& path, std::shared_ptr<ScriptedPort> port);
    platform::PortHandle open(const std::string& device_path) override;
    std::vector<std::string> opened;

private:
    std::vector<std::pair<std::string, std::shared_ptr<ScriptedPort>>> ports_;
};

}  // namespace vexa::testing
