// The mount served to a front end without windows, against vexa-sim on a pseudo-terminal in real
// time: connect with the side of the pier from the settings, a GoTo followed through the snapshot,
// and a line gone silent during a slew, during which the snapshot still answers at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "motion/goto.h"
#include "platform/portable/memory_registry.h"
#include "service/mount_service.h"
#include "support/sim_process.h"

namespace vexa::service {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Each process gets its own documents folder. The registry holds Monture_Allemande and LogEnabled,
// both set to 1, before any service reads it, which is what the `german` check relies on.
class MountServiceOnPty : public ::testing::Test {
protected:
    MountServiceOnPty() : folder_(std::filesystem::temp_directory_path() / ("vexa-service-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        registry_.put("Monture_Allemande", platform::RegistryValue::from_dword(1));
        registry_.put("LogEnabled", platform::RegistryValue::from_dword(1));
    }
    ~MountServiceOnPty() override {
        // A failed test leaves its folder behind so its files can be inspected.
        if (!HasFailure()) std::filesystem::remove_all(folder_);
    }

    // The latitude and longitude match the 0.8 and -0.03 that the tests pass to
    // InitTelescopeSeeker. tube_west is the side of the pier the connected snapshot must report.
    ServiceConfig config(const std::string& path) const {
        ServiceConfig c;
        c.port_path = path;
        c.documents_folder = folder_.string() + "/";
        c.latitude = 0.8;
        c.longitude = -0.03;
        c.answers.tube_west = true;
        return c;
    }

    // Waits until `done` holds, at most `limit`; true when it did.
    static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
        // Checks `done` before the deadline, so a condition that already holds returns true at
        // once. It polls every 50 ms and may overrun `limit` by one sleep.
        const auto end = SteadyClock::now() + limit;
        while (!done()) {
            if (SteadyClock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Joins the service's notices, one per line, for the failure output of a refused connection.
    static std::string notices(const MountService& service) {
        std::string all;
        for (const std::string& n : service.Snapshot().notices) all += n + "\n";
        return all;
    }

    std::filesystem::path folder_;
    platform::MemoryRegistry registry_;
};

TEST_F(MountServiceOnPty, ConnectsWithTheSideFromTheSettingsAndFollowsAGoToToItsEnd) {
    testing::SimProcess sim(VEXA_SIM_PROGRAM, {"--pty"});
    const std::string path = sim.first_line();
    ASSERT_FALSE(path.empty());
    MountService service(config(path), registry_);
    auto connected = service.Connect();
    ASSERT_EQ(connected.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(connected.get()) << notices(service);
    // Waits for at least one poll, so the snapshot holds position values read from the controller.
    ASSERT_TRUE(wait_for([&] { return service.Snapshot().polls > 0; }, 10s));
    MountSnapshot s = service.Snapshot();
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.german);
    EXPECT_TRUE(s.tube_west) << "the side of the pier given by the settings";
    EXPECT_TRUE(s.line_error.empty()) << s.line_error;

    // Aims 0.05 rad past the current alpha, wrapped below 2π. For example, alpha 6.27 gives 6.32 -
    // 6.2832 = 0.0368.
    const double target_alpha = std::fmod(s.alpha + 0.05, 2 * 3.141592653589793);
    const double target_delta = 0.6;
    auto started = service.Submit<bool>([&](DriverState& state) {
        double alpha = target_alpha;
        double tolerance = 0;
        return motion::InitTelescopeSeeker(state, alpha, target_delta, 0.8, -0.03, tolerance);
    });
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(started.get());
    EXPECT_TRUE(wait_for([&] { return service.Snapshot().slewing; }, 5s)) << "the snapshot shows the slew";
    // The slew must be seen starting within 5 s and ending within 180 s.
    ASSERT_TRUE(wait_for([&] { return !service.Snapshot().slewing; }, 180s)) << "the GoTo ends";
    // Waits for a poll that follows the end of the slew, so the position compared is not the last
    // one taken while moving.
    const uint64_t polls = service.Snapshot().polls;
    ASSERT_TRUE(wait_for([&] { return service.Snapshot().polls > polls; }, 10s));
    s = service.Snapshot();
    EXPECT_NEAR(s.delta, target_delta, 1e-3);
    // remainder maps the difference into [-π, π], so a target that wrapped to near 0 still matches
    // an alpha read just below 2π.
    EXPECT_NEAR(std::remainder(s.alpha - target_alpha, 2 * 3.141592653589793), 0, 2e-3);
    service.Disconnect().get();
    EXPECT_FALSE(service.Snapshot().connected);
}

TEST_F(MountServiceOnPty, ASilentLineDuringASlewIsReportedWhileTheSnapshotAnswersAndAReconnectWorks) {
    testing::SimProcess sim(VEXA_SIM_PROGRAM, {"--pty"});
    const std::string path = sim.first_line();
    ASSERT_FALSE(path.empty());
    MountService service(config(path), registry_);
    ASSERT_TRUE(service.Connect().get()) << notices(service);
    const double alpha = service.Snapshot().alpha;
    ASSERT_TRUE(service
                    .Submit<bool>([&](DriverState& state) {
                        double a = std::fmod(alpha + 0.3, 2 * 3.141592653589793);
                        double tolerance = 0;
                        return motion::InitTelescopeSeeker(state, a, 0.2, 0.8, -0.03, tolerance);
                    })
                    .get());

    sim.signal(SIGSTOP);  // the controller stops answering mid-slew
    // The slowest single Snapshot call seen while the line is frozen.
    std::chrono::nanoseconds worst{0};
    const bool reported = wait_for(
        [&] {
            const auto t0 = SteadyClock::now();
            const MountSnapshot s = service.Snapshot();
            worst = std::max(worst, SteadyClock::now() - t0);
            return !s.line_error.empty();
        },
        60s);
    EXPECT_TRUE(reported) << "the silent line is reported";
    EXPECT_LT(worst, 200ms) << "the snapshot never waits on the line";
    // Resumes the simulator so the service can disconnect and connect again.
    sim.signal(SIGCONT);
    // The stopped program finds the requests of the outage queued in the pty and answers them
    // all; a cable plugged back in has no such backlog. Let it drain.
    std::this_thread::sleep_for(3s);

    // Disconnecting must complete within 60 s even after an outage.
    ASSERT_EQ(service.Disconnect().wait_for(60s), std::future_status::ready);
    auto again = service.Connect();
    ASSERT_EQ(again.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(again.get()) << notices(service);
    // The reconnect must clear the line error and poll again.
    EXPECT_TRUE(wait_for([&] { return service.Snapshot().line_error.empty() && service.Snapshot().polls > 0; }, 15s));
}

}  // namespace
}  // namespace vexa::service
