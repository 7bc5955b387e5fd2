/*
 * Runs the driver on one core thread that owns the DriverState. Other threads never touch that
 * state: they enqueue orders, which the core runs between polls, and read a MountSnapshot copied
 * under mutex_. Each loop runs pending orders, pumps the toolkit timers, then either polls the
 * encoders when a poll is due or refreshes the snapshot. It waits on wake_ until the next poll, a
 * wake period or a new order. The destructor sets stopping_ and joins the thread, and the core
 * closes the connection before it exits.
 */
#include "service/mount_service.h"

#include <exception>
#include <utility>

#include "connection/close.h"
#include "connection/connect.h"
#include "state/driver_state.h"
#include "frame/registry_helpers.h"
#include "axis/moves.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ui_thread.h"
#include "position/poll.h"
#include "service/line_opener.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"
#include "state/pier_side.h"

namespace vexa::service {

namespace {

using Clock = std::chrono::steady_clock;
// These bound each wait: the snapshot is refreshed at least every 100 ms when idle and every 20 ms
// while slewing, parking or pulse guiding.
constexpr auto kIdleWake = std::chrono::milliseconds(100);
constexpr auto kBusyWake = std::chrono::milliseconds(20);
// How often the phase of a running GoTo is read from the axes (as a host polls its end).
constexpr auto kPhasePeriod = std::chrono::milliseconds(250);

// What the core thread builds the driver on, in build order; destroyed in reverse.
struct CoreServices {
    // Members are built in declaration order, so the clock, the port opener and the message pump
    // exist before the toolkit and pump take references to them. The DriverState is built last
    // from their pointers and is destroyed first.
    CoreServices(platform::Registry& registry, std::function<std::string()> port_path, const std::string& documents)
        : clock(platform::make_system_clock()),
          ports(std::make_unique<LineOpener>(platform::make_system_serial_opener(), std::move(port_path))),
          thread_ids(platform::make_system_message_pump()),
          toolkit(*clock),
          pump(toolkit, *thread_ids),
          state(PlatformServices{clock.get(), ports.get(), &pump, &registry, &toolkit, nullptr, documents}) {}
    std::unique_ptr<platform::Clock> clock;
    std::unique_ptr<LineOpener> ports;
    std::unique_ptr<platform::MessagePump> thread_ids;
    ui::HeadlessToolkit toolkit;
    ui::ToolkitMessagePump pump;
    DriverState state;
};

bool Connected(const DriverState& state) { return static_cast<bool>(state.link.PortHandle); }

}  // namespace

MountService::MountService(ServiceConfig config, platform::Registry& registry)
    : registry_(registry), config_(std::move(config)) {
    // The thread starts only after registry_ and config_ are initialized, because Run reads them
    // at once.
    core_ = std::thread([this] { Run(); });
}

MountService::~MountService() {
    {
        const std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex so that the core's wait predicate cannot miss it
        // between its check and its sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    core_.join();
}

void MountService::Enqueue(std::function<void(DriverState&)> order) {
    {
        const std::lock_guard lock(mutex_);
        orders_.push_back(std::move(order));
    }
    wake_.notify_all();
}

std::future<bool> MountService::Connect() {
    return Submit<bool>([this](DriverState& state) {
        const ServiceConfig config = Config();
        AnswerFromSettings(state.front_end, config.answers, *notices_);
        // The front end names the line itself: no search over the system's ports (the search is
        // also what a connection without a stored port does).
        if (const auto key = registry_.open_settings(); key && !key->exists("Port"))
            key->write("Port", platform::RegistryValue::from_dword(1));
        WriteRegistryBool(registry_, "FindAutoPort", false);
        int32_t period = 0;
        const bool connected = connection::InitCodeursDevice(state, period, 0, config.latitude, config.longitude);
        // An immediate poll fills the snapshot with a position, so the caller does not wait for
        // the first scheduled poll.
        if (connected) Poll(state);
        return connected;
    });
}

std::future<void> MountService::Disconnect() {
    return Submit<void>([this](DriverState& state) {
        // A front end that lets go never leaves the mount slewing on unattended. The slew stops
        // and tracking goes on: a halt (StopAll) would set the controller's park flag, and the
        // next connection would take the mount for parked at its park position.
        if (Connected(state) && Snapshot().slewing) {
            try {
                motion::StopSlewingSeeker(state);
                motion::StopTelescope(state, true, true);
            } catch (const std::exception& e) {
                state.log.LogTagged("MountService", std::string("Stop before the close failed: ") + e.what());
            }
        }
        connection::CloseCodeursDevice(state);
    });
}

MountSnapshot MountService::Snapshot() const {
    const std::lock_guard lock(mutex_);
    MountSnapshot copy = snapshot_;
    copy.notices = notices_->Recent();
    return copy;
}

void MountService::Configure(const ServiceConfig& config) {
    const std::lock_guard lock(mutex_);
    config_ = config;
}

ServiceConfig MountService::Config() const {
    const std::lock_guard lock(mutex_);
    return config_;
}

void MountService::Run() {
    // The path is read through Config() at each open, so a Configure call takes effect at the next
    // connection.
    CoreServices core(registry_, [this] { return Config().port_path; }, Config().documents_folder);
    DriverState& state = core.state;
    AnswerFromSettings(state.front_end, Config().answers, *notices_);
    auto next_poll = Clock::now();
    for (;;) {
        RunOrders(state);
        core.toolkit.pump_timers();
        const MountSnapshot seen = Snapshot();
        const bool moving = seen.slewing || seen.parking || seen.pulse_guiding;
        // A due poll also refreshes the snapshot. Otherwise the refresh reads the GoTo phase from
        // the axes only while something is moving and at least kPhasePeriod has passed since the
        // last read.
        if (Connected(state) && Clock::now() >= next_poll) {
            Poll(state);
            next_poll = Clock::now() + Config().poll_period;
        } else {
            Refresh(state, moving && Clock::now() - last_phase_ >= kPhasePeriod);
        }
        std::unique_lock lock(mutex_);
        if (stopping_) break;
        // The wait ends at the next poll or at the wake period, whichever comes first, or earlier
        // when an order is queued or the service stops.
        wake_.wait_until(lock, std::min(next_poll, Clock::now() + (moving ? kBusyWake : kIdleWake)),
                         [this] { return stopping_ || !orders_.empty(); });
        if (stopping_) break;
    }
    // Orders still queued are refused; the close saves the position.
    RunOrders(state);
    if (Connected(state)) {
        // Errors from the close are swallowed, because this runs on the thread the destructor is
        // joining.
        try {
            connection::CloseCodeursDevice(state);
        } catch (const std::exception&) {
        }
    }
}

void MountService::RunOrders(DriverState& state) {
    for (;;) {
        std::function<void(DriverState&)> order;
        {
            const std::lock_guard lock(mutex_);
            if (orders_.empty()) return;
            order = std::move(orders_.front());
            orders_.pop_front();
            // busy stays true until the next Refresh clears it.
            snapshot_.busy = true;
        }
        // The order runs outside mutex_, so Snapshot, Configure and Enqueue do not block while it
        // runs.
        order(state);  // a packaged task: its exception goes to the future
    }
}

void MountService::Poll(DriverState& state) {
    const position::PollResult result = position::PollEncoders(state);
    {
        const std::lock_guard lock(mutex_);
        if (result.ok()) {
            snapshot_.line_error.clear();
            ++snapshot_.polls;
            snapshot_.last_poll = Clock::now();
        } else {
            // A failed poll keeps the previous poll count and time, so only line_error shows the
            // failure.
            snapshot_.line_error = result.error;
        }
    }
    const MountSnapshot seen = Snapshot();
    // After a poll the phase is read whenever a slew or park is under way, whatever the time since
    // the last read; pulse guiding alone does not trigger a read.
    Refresh(state, seen.slewing || seen.parking);
}

void MountService::Refresh(DriverState& state, bool read_phase) {
    const bool connected = Connected(state);
    std::optional<motion::GotoPhase> phase;
    std::string phase_error;
    if (connected && read_phase) {
        // The time is recorded before the read, so a read that fails is not retried before
        // kPhasePeriod has passed.
        last_phase_ = Clock::now();
        try {
            phase = motion::ReadGotoPhase(state);
        } catch (const std::exception& e) {
            phase_error = e.what();
        }
    }
    double alpha = 0, delta = 0;
    {
        // The position is copied under PositionLock before mutex_ is taken, so the two locks are
        // never held together here.
        const Guard guard(state.PositionLock);
        alpha = state.position.Alpha;
        delta = state.position.Delta;
    }
    const bool tube_west = vexa::TelescopeOuest(state);
    const std::lock_guard lock(mutex_);
    MountSnapshot& s = snapshot_;
    s.busy = false;
    s.connected = connected;
    s.german = state.geometry.Monture_Allemande;
    s.parked = state.flags.IsParked;
    s.parking = state.flags.IsParking;
    s.pulse_guiding = motion::IsPulseGuiding(state);
    s.alpha = alpha;
    s.delta = delta;
    s.tube_west = tube_west;
    if (!connected) s.phase = motion::GotoPhase::Idle;
    // If no phase was read this time, the snapshot keeps the previous phase; a disconnected
    // service always shows Idle.
    if (phase) s.phase = *phase;
    if (!phase_error.empty()) s.line_error = phase_error;
    // slewing comes only from the phase, never from the driver's flags, and it is false whenever
    // the link is closed.
    s.slewing = connected && !motion::GotoOver(s.phase);
}

}  // namespace vexa::service
