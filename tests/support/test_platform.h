// A driver state on fake platform services, for native tests.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "frame/driver_state.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ui_thread.h"

namespace vexa::testing {

// A message pump whose main thread is the creating one; counts the message passes.
class CountingPump final : public platform::MessagePump {
public:
    bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
    void process_pending() override { ++passes; }
    unsigned long current_thread_id() const override {
        if (forced_id != 0) return forced_id;
        return static_cast<unsigned long>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xFFFFFFu);
    }
    int passes = 0;
    unsigned long forced_id = 0;

private:
    std::thread::id main_ = std::this_thread::get_id();
};

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // With a trailing separator, as the documents folder is given.
    std::string path() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

// Owns the fake services and the state built on them.
struct TestDriver {
    explicit TestDriver(platform::SerialPortOpener* ports = nullptr);
    platform::FakeClock clock;
    CountingPump pump;
    TempFolder documents;
    std::unique_ptr<DriverState> state;
};

std::string read_file(const std::string& path);

}  // namespace vexa::testing
