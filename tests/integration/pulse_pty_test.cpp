// Guide pulses through the driver on the system's own platform (clock, serial port, pulse
// timers), against vexa-sim on a pseudo-terminal: a controller that answers at once, one that
// keeps to the wire's timing and one that answers late. The length of each pulse on the wire is
// taken from the simulator's transcript: from the end of the start frame to the end of the stop
// frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench/child_program.h"
#include "connection/close.h"
#include "connection/connect.h"
#include "motion/pulse_guiding.h"
#include "platform/portable/memory_registry.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

namespace vexa {
namespace {

// Start (D, Q) to stop (S) frame times of each pulse in the transcript, milliseconds, in order.
std::vector<double> pulse_lengths_ms(const std::string& transcript) {
    std::ifstream in(transcript);
    std::vector<double> out;
    double open[2] = {-1, -1};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        double t = 0;
        std::string mark;
        unsigned address = 0, letter = 0;
        if (!(words >> t >> mark) || mark != ">") continue;
        if (!(words >> std::hex >> address >> letter)) continue;
        int more = 0;
        for (std::string rest; more < 6 && words >> rest && rest.size() == 2;) ++more;
        if (more != 6 || (address != 0xE0 && address != 0xE1)) continue;  // frames only
        const size_t device = address - 0xE0;
        if (letter == 'D' || letter == 'Q') {
            open[device] = t;
        } else if (letter == 'S' && open[device] >= 0) {
            out.push_back((t - open[device]) * 1000);
            open[device] = -1;
        }
    }
    return out;
}

struct LineCase {
    const char* name;
    std::vector<std::string> sim_options;
};

class PulsePty : public ::testing::TestWithParam<LineCase> {};

TEST_P(PulsePty, PulsesLastOnTheWireWhatWasAsked) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vexa-pulse-" + std::to_string(::getpid()) + "-" + GetParam().name);
    std::filesystem::create_directories(dir);
    const std::string transcript = (dir / "transcript.log").string();
    const std::string link = (dir / "com3").string();
    std::vector<std::string> args{VEXA_SIM_PROGRAM, "--pty", "--link", link, "--transcript", transcript};
    args.insert(args.end(), GetParam().sim_options.begin(), GetParam().sim_options.end());
    std::vector<double> lengths;
    {
        const ChildProgram sim(args);
        ASSERT_TRUE(sim.started());
        WaitForLink(link);

        ::setenv("VEXA_COM_DIR", dir.c_str(), 1);
        auto clock = platform::make_system_clock();
        auto ports = platform::make_system_serial_opener();
        auto ids = platform::make_system_message_pump();
        platform::MemoryRegistry registry;
        registry.put("Port", platform::RegistryValue::from_dword(3));
        registry.put("FindAutoPort", platform::RegistryValue::from_dword(0));
        ui::HeadlessToolkit toolkit(*clock);
        ui::ToolkitMessagePump pump(toolkit, *ids);
        PlatformServices services;
        services.clock = clock.get();
        services.ports = ports.get();
        services.pump = &pump;
        services.registry = &registry;
        services.toolkit = &toolkit;
        services.documents_folder = (dir / "docs").string() + "/";
        DriverState state(services);
        int32_t period = 0;
        ASSERT_TRUE(connection::InitCodeursDevice(state, period, 0, 0.8, -0.1));
        // Each device's first pulse is its first measurement: it must be as right as the later ones.
        const motion::PulseRequest pulses[] = {
            motion::PulseRequest::FromArguments(1, 0, 500, 0), motion::PulseRequest::FromArguments(0, 1, 0, 200),
            motion::PulseRequest::FromArguments(0, 0, 100, 0), motion::PulseRequest::FromArguments(0, 0, 0, 50)};
        for (const motion::PulseRequest& p : pulses) {
            ASSERT_TRUE(motion::PulseGuideAscom(state, p));
            for (int i = 0; i < 300 && motion::IsPulseGuiding(state); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_FALSE(motion::IsPulseGuiding(state));
        }
        ASSERT_TRUE(motion::PulseGuide(state, motion::PulseRequest::FromArguments(1, 1, 300, 150)));
        connection::CloseCodeursDevice(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lengths = pulse_lengths_ms(transcript);
    }
    std::filesystem::remove_all(dir);
    // In the order of their stops: the synchronous pulse's DEC stop comes before its RA stop.
    const double asked[] = {500, 200, 100, 50, 150, 300};
    ASSERT_EQ(lengths.size(), std::size(asked));
    for (size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "pulse " << i << " asked " << asked[i] << " ms, lasted " << lengths[i]);
        // Never cut short; late only by what a busy test machine's scheduling adds (the accuracy
        // itself is bench/pulse_bench.sh's business).
        EXPECT_GE(lengths[i], asked[i] - 3);
        EXPECT_LE(lengths[i], asked[i] + 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PulsePty,
                         ::testing::Values(LineCase{"AtOnce", {"--wire-timing", "off", "--latency-ms", "0"}},
                                           LineCase{"WireTiming", {"--wire-timing", "on"}},
                                           LineCase{"Late", {"--wire-timing", "on", "--latency-ms", "25"}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vexa
