// The mount for a front end without windows (the INDI driver, the Alpaca server). One core thread
// owns the driver state: it runs the driver's timers, polls the encoders at the poll period and
// carries out the front end's orders one after another. The front end's threads queue orders and
// read a snapshot of the mount, so that no request waits behind a slow or silent serial line.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "motion/goto.h"
#include "platform/registry.h"
#include "service/front_end_answers.h"

namespace vexa {
struct DriverState;
}

namespace vexa::service {

struct ServiceConfig {
    // The controller's line: a device path ("/dev/ttyUSB0", a pseudo-terminal) or "COMn".
    std::string port_path;
    // Where the driver's log and ini folder go; empty: the user's documents folder.
    std::string documents_folder;
    // Site, as the core counts it: radians, longitude positive towards the west.
    double latitude = 0, longitude = 0;
    std::chrono::milliseconds poll_period{1000};
    FrontEndAnswers answers;
};

// What the front end shows of the mount; a copy, taken on the core thread.
struct MountSnapshot {
    bool connected = false;
    bool busy = false;        // an order is being carried out on the core thread
    double alpha = 0;         // right ascension, radians, from the last accepted poll
    double delta = 0;         // declination, radians
    bool tube_west = false;   // side of the pier of a German mount
    bool german = false;
    motion::GotoPhase phase = motion::GotoPhase::Idle;
    bool slewing = false;     // a GoTo or a continuous move is under way
    bool parked = false, parking = false;
    bool pulse_guiding = false;
    uint64_t polls = 0;       // accepted polls since connection
    std::chrono::steady_clock::time_point last_poll{};
    std::string line_error;   // the last poll's failure (French); empty once a poll succeeds
    std::vector<std::string> notices;  // the core's last notices, oldest first
};

class MountService {
public:
    // Starts the core thread; the registry holds the settings and outlives the service.
    MountService(ServiceConfig config, platform::Registry& registry);
    // Ends the connection (the close saves the position) and stops the core thread.
    ~MountService();
    MountService(const MountService&) = delete;
    MountService& operator=(const MountService&) = delete;

    // Queues `order` for the core thread; the future gives its result, or the exception it
    // raised (DriverError carries the French message).
    template <class Result>
    std::future<Result> Submit(std::function<Result(DriverState&)> order) {
        // The snapshot is refreshed before the future is ready, so that it shows the order's effect.
        auto task = std::make_shared<std::packaged_task<Result(DriverState&)>>(
            [this, order = std::move(order)](DriverState& state) -> Result {
                const RefreshAfter refresh{*this, state};
                return order(state);
            });
        std::future<Result> result = task->get_future();
        Enqueue([task](DriverState& state) { (*task)(state); });
        return result;
    }

    // Connects on the configured line (the orders queue behind it); the future gives true when
    // connected, or the connection's error.
    std::future<bool> Connect();
    // Stops a slew under way, then closes the connection, saving the position.
    std::future<void> Disconnect();

    // Refreshed after each order, each poll, and every 20 ms while a GoTo, a park or a pulse runs.
    MountSnapshot Snapshot() const;

    // Changes what the next connection uses, and the answers to the core's questions.
    void Configure(const ServiceConfig& config);
    ServiceConfig Config() const;

private:
    struct RefreshAfter {
        MountService& service;
        DriverState& state;
        ~RefreshAfter() { service.Refresh(state, true); }
    };

    void Enqueue(std::function<void(DriverState&)> order);
    void Run();
    void RunOrders(DriverState& state);
    void Poll(DriverState& state);
    void Refresh(DriverState& state, bool read_phase);

    platform::Registry& registry_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ServiceConfig config_;
    std::deque<std::function<void(DriverState&)>> orders_;
    bool stopping_ = false;
    MountSnapshot snapshot_;
    std::shared_ptr<NoticeLog> notices_ = std::make_shared<NoticeLog>();
    std::chrono::steady_clock::time_point last_phase_{};  // core thread only
    std::thread core_;
};

}  // namespace vexa::service
