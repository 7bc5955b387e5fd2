// A driver on fake services for the connection: in-process simulated controllers on numbered
// ports, an in-memory registry with its declared ports, the headless toolkit, a temporary
// documents folder and the fake clock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/driver_state.h"
#include "line.h"
#include "platform/portable/memory_registry.h"
#include "sim_serial_port.h"
#include "support/answers_in_code.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

namespace vexa::connection::testing {

// Hands out the simulator's ports; the open numbered `unconfigurable_open` (1: the first) gives a
// port whose configuration fails, as on a line whose state cannot be read; the first open takes
// `first_open_delay_ms` of real time, as a device that is slow to appear.
class CountingOpener final : public platform::SerialPortOpener {
public:
    explicit CountingOpener(platform::SerialPortOpener& inner) : inner_(inner) {}
    platform::PortHandle open(const std::string& device_path) override;
    int opens = 0;
    int unconfigurable_open = 0;
    int first_open_delay_ms = 0;

private:
    platform::SerialPortOpener& inner_;
};

class ConnectionFixture : public ::testing::Test {
protected:
    ConnectionFixture();
    ~ConnectionFixture() override;

    // A simulated controller on COM<number>.
    std::shared_ptr<sim::Line> add_controller(int number);
    void declare_ports(std::vector<std::string> names) { registry.set_serial_comm(std::move(names)); }
    void put_int(const std::string& name, int32_t v);
    void put_bool(const std::string& name, bool v);
    void put_float(const std::string& name, double v);

    // InitCodeursDevice with the fixture's site; poll period out.
    bool connect(int32_t* period = nullptr);
    std::vector<std::string> message_texts() const;

    DriverState& state() { return *state_; }
    std::string log_text() const;

    ::vexa::testing::FakePlatform fake;
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::CountingPump& thread_ids = fake.thread_ids;
    ::vexa::testing::TempFolder& documents = fake.documents;
    platform::MemoryRegistry& registry = fake.registry;
    ui::HeadlessToolkit& toolkit = fake.toolkit;
    ui::ToolkitMessagePump& pump = fake.pump;
    sim::SimPortOpener ports{fake.clock};
    CountingOpener opener{ports};
    std::vector<std::shared_ptr<sim::Line>> lines;
    // The core's questions answered in code; the port search and the console are the DLL's windows.
    ::vexa::testing::CodeAnswers answers;
    double latitude = 0.8;    // about 46 degrees north
    double longitude = -0.1;  // a little east of Greenwich

private:
    std::unique_ptr<DriverState> state_;
};

}  // namespace vexa::connection::testing
