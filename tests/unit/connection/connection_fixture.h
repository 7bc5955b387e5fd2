// A driver on fake services for the connection: in-process simulated controllers on numbered
// ports, an in-memory registry with its declared ports, the headless toolkit, a temporary
// documents folder and the fake clock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/driver_state.h"
#include "line.h"
#include "platform/portable/memory_registry.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

namespace vexa::connection::testing {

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

    platform::FakeClock clock;
    ::vexa::testing::CountingPump thread_ids;
    ::vexa::testing::TempFolder documents;
    platform::MemoryRegistry registry;
    ui::HeadlessToolkit toolkit;
    ui::ToolkitMessagePump pump;
    sim::SimPortOpener ports;
    std::vector<std::shared_ptr<sim::Line>> lines;
    double latitude = 0.8;    // about 46 degrees north
    double longitude = -0.1;  // a little east of Greenwich

private:
    std::unique_ptr<DriverState> state_;
};

}  // namespace vexa::connection::testing
