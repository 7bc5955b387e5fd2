#include "motion/pulse_guiding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "base/scoped_count.h"
#include "base/text.h"
#include "axis/moves.h"

namespace vexa::motion {

namespace {

constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
constexpr uint8_t kCorrectionSpeed = 2;
constexpr const char* kTag = "PulseGuide";

struct AxisPulse {
    uint8_t axis = 0;
    uint8_t direction = 0;
    uint16_t ms = 0;
    TTimerPulse* timer = nullptr;
    double stop_at = 0;  // seconds on the driver's clock: when the stop frame is to be written
};

const char* axis_name(uint8_t axis) { return axis == kAxisAD ? "AD" : "DEC"; }

std::vector<AxisPulse> pulses_of(DriverState& state, const PulseRequest& r) {
    std::vector<AxisPulse> pulses;
    if (r.ra_ms > 0) pulses.push_back({kAxisAD, uint8_t(r.ra_positive ? 3 : 2), r.ra_ms, state.PulseTimerAD.get(), 0.0});
    if (r.dec_ms > 0)
        pulses.push_back({kAxisDEC, uint8_t(r.dec_positive ? 1 : 0), r.dec_ms, state.PulseTimerDEC.get(), 0.0});
    return pulses;
}

bool connected(const DriverState& state) { return state.link.PortHandle != nullptr; }

double now(const DriverState& state) { return state.platform.clock->seconds(); }

// Asks the status of every axis to pulse; false when one is busy. Each status exchange is a
// measure of its device's status exchange time.
bool check_axes_free(DriverState& state, const std::vector<AxisPulse>& pulses) {
    for (const AxisPulse& p : pulses) {
        const double start = now(state);
        if (IsAxisBusy(state, p.axis)) {
            state.log.LogTagged(kTag, text::format("Impulsion refusée : l'axe %s est occupé (pointage ou "
                                                   "rattrapage de jeu en cours)",
                                                   axis_name(p.axis)));
            return false;
        }
        if (p.timer != nullptr) p.timer->StatusExchange.Add(now(state) - start);
    }
    return true;
}

// The frame exchange of a move that took `move_seconds` (a status exchange, then the frame's).
double frame_exchange(const AxisPulse& p, double move_seconds) {
    if (p.timer == nullptr) return std::clamp(move_seconds - kStatusExchangeWireSeconds, 0.0, kLongestExchangeSeconds);
    return p.timer->FrameExchange.Add(move_seconds - p.timer->StatusExchange.Seconds());
}

// When the stop must be written so that its frame ends `ms` after the start frame ended, the
// start's exchange having ended at `exchange_end`: one frame exchange early, and never before
// that exchange is over (the start frame has gone out by then).
double stop_time(double exchange_end, uint16_t ms, double exchange) {
    return exchange_end + std::max(0.0, ms / 1000.0 - exchange);
}

// Starts the correction move of one axis and notes when its stop is due. False, nothing sent,
// when the move gave up (a stop was running).
bool start_move(DriverState& state, AxisPulse& p) {
    const double start = now(state);
    if (StartContinuousMove(state, p.direction, kCorrectionSpeed, false) != MoveOutcome::Started) {
        state.log.LogTagged(kTag, text::format("Impulsion sur l'axe %s non lancée : un arrêt est en cours",
                                               axis_name(p.axis)));
        return false;
    }
    const double end = now(state);
    p.stop_at = stop_time(end, p.ms, frame_exchange(p, end - start));
    return true;
}

void arm(DriverState& state, AxisPulse& p) {
    TTimerPulse& timer = *p.timer;
    // A running pulse of the axis restarts with the new duration, even an equal one.
    timer.SetEnabled(false);
    timer.StopAbandoned = false;
    timer.StopAt = p.stop_at;
    state.PulseStopDue.Set(timer.StopDueAxis, p.stop_at);
    const double remaining = timer.StopAt - kEarlyTickSeconds - now(state);
    timer.SetInterval(std::max(1, static_cast<int>(std::lround(remaining * 1000))));
    timer.IsPulse = true;
    timer.SetEnabled(true);
}

// A request that leaves without starting its axis hands back the stop that the axis's handler
// gave up for it: the timer ticks again at once and stops the previous pulse. Never raises.
void restore_abandoned_stop(TTimerPulse& timer) noexcept {
    if (!timer.StopAbandoned.exchange(false)) return;
    try {
        timer.SetEnabled(false);
        timer.SetInterval(1);
        timer.SetEnabled(true);
    } catch (...) {
        // The pulse stays marked running; a close disables the timer.
    }
}

// The pulse lock of one axis, held by a request; on leaving, the request hands back a stop that
// the axis's handler gave up for it and that no new pulse replaced.
class AxisClaim {
public:
    explicit AxisClaim(TTimerPulse& timer) : timer_(timer) {
        // Counted while it waits, so that the axis's handler, sleeping towards its stop, leaves
        // the axis to this request.
        const ScopedCount waiting(timer.RestartsWaiting);
        lock_ = std::unique_lock(timer.PulseLock());
    }
    ~AxisClaim() { restore_abandoned_stop(timer_); }
    AxisClaim(const AxisClaim&) = delete;
    AxisClaim& operator=(const AxisClaim&) = delete;

private:
    TTimerPulse& timer_;
    std::unique_lock<std::mutex> lock_;
};

void sleep_until(DriverState& state, double when) { state.platform.clock->sleep_until(when); }

// Marks the axis's stop as sent (or given up), so that the poll no longer holds back for it.
void clear_stop_due(DriverState& state, const TTimerPulse* timer) {
    if (timer != nullptr) state.PulseStopDue.Clear(timer->StopDueAxis);
}

void stop_axis(DriverState& state, const AxisPulse& p) {
    try {
        EndPulseMoves(state, p.axis == kAxisAD, p.axis == kAxisDEC);
    } catch (...) {
        clear_stop_due(state, p.timer);
        throw;
    }
    clear_stop_due(state, p.timer);
}

// Stops, best effort, the axes whose move may have started when a pulse fails half-way.
void stop_started(DriverState& state, const std::vector<AxisPulse>& pulses, size_t started) {
    for (size_t i = 0; i < started; ++i) {
        try {
            stop_axis(state, pulses[i]);
        } catch (const std::exception& e) {
            state.log.LogTagged(kTag, std::string("Exception dans PulseGuide (arrêt) : ") + e.what());
        }
    }
}

}  // namespace

TTimerPulse::TTimerPulse(DriverState& state, std::string name, bool stop_alpha, bool stop_decli)
    : THiResTimer(*state.platform.pump, std::move(name),
                  state.platform.ticks ? *state.platform.ticks : platform::system_tick_source()),
      StopOrderAlpha(stop_alpha), StopOrderDecli(stop_decli), StopDueAxis(stop_alpha ? 0 : 1),
      state_(state) {
    SetResolution(kPulseTimerResolutionMs);
    SetOnTimer([this](THiResTimer&) { TimerEvent(); });
}

double ExchangeEstimate::Add(double measured) {
    const std::lock_guard lock(mutex_);
    kept_[next_] = std::clamp(std::isfinite(measured) ? measured : kLongestExchangeSeconds, 0.0, kLongestExchangeSeconds);
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
    return *std::min_element(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(count_));
}

double ExchangeEstimate::Seconds() const {
    const std::lock_guard lock(mutex_);
    if (count_ == 0) return wire_seconds_;
    return *std::min_element(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(count_));
}

// The worker calls TimerEvent, which uses this object's members: stop it before they go.
TTimerPulse::~TTimerPulse() {
    SetOnTimer(nullptr);
    state_.PulseStopDue.Clear(StopDueAxis);  // no stop of a freed timer is due
}

void TTimerPulse::TimerEvent() {
    const std::unique_lock lock(pulse_lock_, std::try_to_lock);
    // A new pulse of this axis is starting: it restarts this timer with its own duration.
    if (!lock.owns_lock()) return;
    if (!WaitForStopTime()) {
        StopAbandoned = true;
        return;
    }
    try {
        EndPulseMoves(state_, StopOrderAlpha, StopOrderDecli);
    } catch (const std::exception& e) {
        // The axis still runs at correction speed: the timer stays on and the next tick tries
        // the stop again; the poll no longer waits for it meanwhile.
        state_.PulseStopDue.Clear(StopDueAxis);
        state_.log.LogTagged("TTimerPulse.TimerEvent", std::string("Exception dans TTimerPulse.TimerEvent : ") + e.what());
        return;
    }
    state_.PulseStopDue.Clear(StopDueAxis);
    SetEnabled(false);
    IsPulse = false;
}

bool TTimerPulse::WaitForStopTime() {
    if (RestartsWaiting.load() > 0) return false;
    state_.platform.clock->sleep_until(StopAt);
    return true;
}

void CreatePulseTimers(DriverState& state) {
    state.PulseTimerAD = std::make_unique<TTimerPulse>(state, "PulseTimerAD", true, false);
    state.PulseTimerDEC = std::make_unique<TTimerPulse>(state, "PulseTimerDEC", false, true);
}

void DisablePulseTimers(DriverState& state) noexcept {
    for (TTimerPulse* timer : {state.PulseTimerAD.get(), state.PulseTimerDEC.get()}) {
        try {
            if (timer) timer->SetEnabled(false);
        } catch (...) {
            // Closing goes on whatever a timer says.
        }
    }
}

void FreePulseTimers(DriverState& state) noexcept {
    DisablePulseTimers(state);
    state.PulseTimerAD.reset();
    state.PulseTimerDEC.reset();
}

PulseRequest PulseRequest::FromArguments(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms, uint32_t dec_ms) {
    return PulseRequest{(ra_dir & 0xFFFFu) != 0, (dec_dir & 0xFFFFu) != 0, static_cast<uint16_t>(ra_ms & 0xFFFFu),
                        static_cast<uint16_t>(dec_ms & 0xFFFFu)};
}

bool PulseGuideAscom(DriverState& state, const PulseRequest& request) {
    try {
        if (!connected(state) || !state.PulseTimerAD || !state.PulseTimerDEC) {
            state.log.LogTagged(kTag, "Impulsion refusée : VEXA II n'est pas connecté");
            return false;
        }
        std::vector<AxisPulse> pulses = pulses_of(state, request);
        // RA first, then DEC: the same order for every caller.
        std::array<std::optional<AxisClaim>, 2> claims;
        for (size_t i = 0; i < pulses.size(); ++i) claims[i].emplace(*pulses[i].timer);
        if (!check_axes_free(state, pulses)) return false;
        for (AxisPulse& p : pulses) {
            try {
                if (!start_move(state, p)) return false;
            } catch (...) {
                // The frame may have reached the controller: the timer stops the axis anyway.
                p.stop_at = stop_time(now(state), p.ms, p.timer->FrameExchange.Seconds());
                arm(state, p);
                throw;
            }
            arm(state, p);
        }
        return true;
    } catch (const std::exception& e) {
        state.log.LogTagged(kTag, std::string("Exception dans PulseGuideAscom : ") + e.what());
        return false;
    } catch (...) {
        return false;
    }
}

bool PulseGuide(DriverState& state, const PulseRequest& request) {
    if (request.ra_ms == 0 && request.dec_ms == 0) return true;
    if (!connected(state)) {
        state.log.LogTagged(kTag, "Impulsion refusée : VEXA II n'est pas connecté");
        return false;
    }
    std::vector<AxisPulse> pulses = pulses_of(state, request);
    if (!check_axes_free(state, pulses)) return false;
    size_t started = 0;
    try {
        for (AxisPulse& p : pulses) {
            ++started;
            if (!start_move(state, p)) {
                stop_started(state, pulses, started - 1);
                return false;
            }
        }
        // The earlier end first; RA first on a tie, as its frame went first.
        std::vector<AxisPulse> by_end = pulses;
        std::stable_sort(by_end.begin(), by_end.end(),
                         [](const AxisPulse& a, const AxisPulse& b) { return a.stop_at < b.stop_at; });
        for (const AxisPulse& p : by_end)
            if (p.timer != nullptr) state.PulseStopDue.Set(p.timer->StopDueAxis, p.stop_at);
        for (const AxisPulse& p : by_end) {
            sleep_until(state, p.stop_at);
            stop_axis(state, p);
        }
    } catch (...) {
        stop_started(state, pulses, started);
        throw;
    }
    return true;
}

bool IsPulseGuiding(const DriverState& state) {
    return (state.PulseTimerAD && state.PulseTimerAD->IsPulse) || (state.PulseTimerDEC && state.PulseTimerDEC->IsPulse);
}

}  // namespace vexa::motion
