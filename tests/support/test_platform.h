// A driver state on fake platform services, for native tests.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "state/driver_state.h"
#include "platform/clock.h"
#include "platform/portable/memory_registry.h"
#include "platform/serial_port.h"
#include "platform/ui_thread.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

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

// The fake platform of a driver test, as the DLL builds the real one: the fake clock, an
// in-memory registry, the headless toolkit, a message pump through it
// and a temporary documents folder. The port opener comes from the test:
//     FakePlatform fake;  sim::SimPortOpener ports{fake.clock};  auto state = fake.make_state(&ports);
struct FakePlatform {
    explicit FakePlatform(double start_local_days = 46000.5);
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Every service, with `ports`.
    PlatformServices services(platform::SerialPortOpener* ports);
    // A state on every service, answering with the DLL's windows.
    std::unique_ptr<DriverState> make_state(platform::SerialPortOpener* ports);

    platform::FakeClock clock;
    CountingPump thread_ids;
    TempFolder documents;
    platform::MemoryRegistry registry;
    ui::HeadlessToolkit toolkit{clock};
    ui::ToolkitMessagePump pump{toolkit, thread_ids};
};

std::string read_file(const std::string& path);

}  // namespace vexa::testing
