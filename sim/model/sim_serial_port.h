// In-process link to the simulator: a SerialPort that talks to a Line directly, and an opener
// that maps port paths ("COM3", "\\.\COM12") to simulated lines or to absent ports.
//
// Reads honour the total read time-out set by set_timeouts: a read returns as soon as the
// requested bytes have arrived (the clock is moved to the arrival of the last one), or after the
// whole time-out with what arrived. With a FakeClock the clock is advanced instead of slept, so
// tests see time pass without waiting.
#pragma once
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "line.h"
#include "platform/serial_port.h"

namespace vexa::platform {
class Clock;
}

namespace vexa::sim {

class SimSerialPort final : public platform::SerialPort {
public:
    struct Options {
        bool configurable = true;  // false: configure() fails as on an unreadable line state
    };

    SimSerialPort(std::shared_ptr<Line> line, platform::Clock& clock, Options options,
                  std::shared_ptr<std::atomic<bool>> open_flag = nullptr);
    ~SimSerialPort() override;
    SimSerialPort(const SimSerialPort&) = delete;
    SimSerialPort& operator=(const SimSerialPort&) = delete;

    bool configure() override;
    void set_timeouts(uint16_t read_ms, uint16_t write_ms) override;
    bool purge(bool full) override;
    uint32_t write(const uint8_t* data, uint32_t count) override;
    uint32_t read(uint8_t* data, uint32_t count) override;
    void clear_dtr() override;

    uint16_t read_timeout_ms() const { return read_ms_; }

private:
    void wait_until(double t);

    std::shared_ptr<Line> line_;
    platform::Clock& clock_;
    Options options_;
    std::shared_ptr<std::atomic<bool>> open_flag_;
    std::mutex mutex_;
    std::deque<TimedByte> inbox_;
    uint16_t read_ms_ = 0;
    uint16_t write_ms_ = 0;
};

class SimPortOpener final : public platform::SerialPortOpener {
public:
    explicit SimPortOpener(platform::Clock& clock) : clock_(clock) {}

    // Port `number` leads to `line`; an unattached number is absent.
    void attach(int number, std::shared_ptr<Line> line, SimSerialPort::Options options = {});
    void detach(int number);
    // True while a handle of that port is open (ports open exclusively).
    bool is_open(int number) const;
    // How many times open() was asked for that port, successful or not.
    int open_attempts(int number) const;

    platform::PortHandle open(const std::string& device_path) override;

    // "COM3" -> 3, "\\.\COM12" -> 12 (case-insensitive); empty for anything else.
    static std::optional<int> PortNumber(std::string_view device_path);

private:
    struct Slot {
        std::shared_ptr<Line> line;
        SimSerialPort::Options options;
        std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    };

    platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::map<int, Slot> slots_;
    std::map<int, int> attempts_;
};

}  // namespace vexa::sim
