#include "motion/pulse_guiding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "frame/text.h"
#include "motion/moves.h"

namespace vexa::motion {

namespace {

constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
constexpr uint8_t kCorrectionSpeed = 2;
constexpr const char* kTag = "PulseGuide";

// Wire times at 19200 baud, 10 bits a byte.
constexpr double kByteSeconds = 10.0 / 19200.0;
constexpr double kStatusRequestSeconds = 2 * kByteSeconds;
constexpr double kFrameSeconds = 8 * kByteSeconds;
// How much earlier than the stop the pulse timer ticks.
constexpr double kEarlyTickSeconds = 0.003;

struct AxisPulse {
    uint8_t axis = 0;
    uint8_t direction = 0;
    uint16_t ms = 0;
    TTimerPulse* timer = nullptr;
    double frame_end = 0;  // seconds on the driver's clock: the controller has the start frame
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
// measure of its device's answer time (from the end of a request to the reading of its reply).
bool check_axes_free(DriverState& state, const std::vector<AxisPulse>& pulses) {
    for (const AxisPulse& p : pulses) {
        const double start = now(state);
        if (IsAxisBusy(state, p.axis)) {
            state.log.LogTagged(kTag, text::format("Impulsion refusée : l'axe %s est occupé (pointage ou "
                                                   "rattrapage de jeu en cours)",
                                                   axis_name(p.axis)));
            return false;
        }
        if (p.timer != nullptr) p.timer->AnswerSeconds(now(state) - start - kStatusRequestSeconds);
    }
    return true;
}

// Starts the correction move of one axis and notes when the controller had its frame: the move
// asks the axis status and then sends the frame, two exchanges of the same answer time.
// False, nothing sent, when the move gave up (a stop was running).
bool start_move(DriverState& state, AxisPulse& p) {
    const double start = now(state);
    if (StartContinuousMove(state, p.direction, kCorrectionSpeed, false) != MoveOutcome::Started) {
        state.log.LogTagged(kTag, text::format("Impulsion sur l'axe %s non lancée : un arrêt est en cours",
                                               axis_name(p.axis)));
        return false;
    }
    const double end = now(state);
    const double measured = (end - start - kStatusRequestSeconds - kFrameSeconds) / 2;
    const double answer = p.timer != nullptr ? p.timer->AnswerSeconds(measured) : measured;
    p.frame_end = end - std::max(0.0, answer);
    return true;
}

// When the stop must be sent: its frame, sent then, ends the requested duration after the start.
double stop_time(const AxisPulse& p) { return p.frame_end + p.ms / 1000.0 - kFrameSeconds; }

void arm(DriverState& state, AxisPulse& p) {
    TTimerPulse& timer = *p.timer;
    // A running pulse of the axis restarts with the new duration, even an equal one.
    timer.SetEnabled(false);
    timer.StopAt = stop_time(p);
    const double remaining = timer.StopAt - kEarlyTickSeconds - now(state);
    timer.SetInterval(std::max(1, static_cast<int>(std::lround(remaining * 1000))));
    timer.IsPulse = true;
    timer.SetEnabled(true);
}

void sleep_until(DriverState& state, double when) {
    const double remaining = when - now(state);
    if (remaining > 0) state.platform.clock->sleep_ms(static_cast<uint32_t>(std::lround(remaining * 1000)));
}

void stop_axis(DriverState& state, uint8_t axis) { EndPulseMoves(state, axis == kAxisAD, axis == kAxisDEC); }

// Stops, best effort, the axes whose move may have started when a pulse fails half-way.
void stop_started(DriverState& state, const std::vector<AxisPulse>& pulses, size_t started) {
    for (size_t i = 0; i < started; ++i) {
        try {
            stop_axis(state, pulses[i].axis);
        } catch (const std::exception& e) {
            state.log.LogTagged(kTag, std::string("Exception dans PulseGuide (arrêt) : ") + e.what());
        }
    }
}

}  // namespace

TTimerPulse::TTimerPulse(DriverState& state, std::string name, bool stop_alpha, bool stop_decli)
    : THiResTimer(*state.platform.pump, std::move(name),
                  state.platform.ticks ? *state.platform.ticks : platform::system_tick_source()),
      StopOrderAlpha(stop_alpha), StopOrderDecli(stop_decli), state_(state) {
    SetResolution(kPulseTimerResolutionMs);
    SetOnTimer([this](THiResTimer&) { TimerEvent(); });
}

double TTimerPulse::AnswerSeconds(double measured) {
    double best = best_answer_.load();
    while (measured >= 0 && measured < best && !best_answer_.compare_exchange_weak(best, measured)) {
    }
    return best_answer_.load();
}

// The worker calls TimerEvent, which uses this object's members: stop it before they go.
TTimerPulse::~TTimerPulse() { SetOnTimer(nullptr); }

void TTimerPulse::TimerEvent() {
    const std::unique_lock lock(pulse_lock_, std::try_to_lock);
    // A new pulse of this axis is starting: it restarts this timer with its own duration.
    if (!lock.owns_lock()) return;
    sleep_until(state_, StopAt);
    try {
        EndPulseMoves(state_, StopOrderAlpha, StopOrderDecli);
    } catch (const std::exception& e) {
        // The axis still runs at correction speed: the timer stays on and the next tick tries
        // the stop again.
        state_.log.LogTagged("TTimerPulse.TimerEvent", std::string("Exception dans TTimerPulse.TimerEvent : ") + e.what());
        return;
    }
    SetEnabled(false);
    IsPulse = false;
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
        std::array<std::unique_lock<std::mutex>, 2> locks;
        for (size_t i = 0; i < pulses.size(); ++i) locks[i] = std::unique_lock(pulses[i].timer->PulseLock());
        if (!check_axes_free(state, pulses)) return false;
        for (AxisPulse& p : pulses) {
            try {
                if (!start_move(state, p)) return false;
            } catch (...) {
                // The frame may have reached the controller: the timer stops the axis anyway.
                p.frame_end = now(state);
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
                         [](const AxisPulse& a, const AxisPulse& b) { return stop_time(a) < stop_time(b); });
        for (const AxisPulse& p : by_end) {
            sleep_until(state, stop_time(p));
            stop_axis(state, p.axis);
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
