#include "connection/calibration.h"

#include <cmath>
#include <numbers>

#include "config/settings_store.h"
#include "frame/driver_error.h"
#include "frame/helpers.h"
#include "frame/text.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "link/transaction.h"
#include "motion/axis_wait.h"
#include "motion/motion_timer.h"
#include "motion/pulse_guiding.h"
#include "motion/moves.h"
#include "motion/park.h"

namespace vexa::connection {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

double AxisAngle(int32_t count, int32_t resolution) {
    const double turns = static_cast<double>(count) / static_cast<double>(resolution);
    return (turns - std::trunc(turns)) * kTwoPi;
}

bool TelescopeOuest(DriverState& state) {
    const Guard guard(state.WestLock);
    return state.geometry.TelescopeZenithOuest;
}

bool CalibrateCodeursDevice(DriverState& state, double alpha, double delta) {
    RequireFiniteInput("delta", delta);
    // A declination beyond a pole is no place of the sky; on a German mount it would be folded
    // into the other side of the pier.
    if (std::fabs(delta) > std::numbers::pi / 2)
        throw DriverError(text::format("Déclinaison hors limites : %s rad (de -π/2 à π/2)", text::general(delta)));
    return CalibrateOnStoredPosition(state, alpha, delta);
}

bool CalibrateOnStoredPosition(DriverState& state, double alpha, double delta) {
    RequireFiniteInput("alpha", alpha);
    RequireFiniteInput("delta", delta);
    Log& log = state.log;
    constexpr const char* kTag = "Calibrate";
    log.TraceBegin(kTag);
    bool result = false;
    log.LogTagged(kTag, "Start Calibrate " + text::general(alpha) + " " + text::general(delta));
    if (!motion::IsAxisBusy(state, 0)) {
        if (state.geometry.Monture_Allemande && TelescopeOuest(state)) {
            delta = std::numbers::pi - delta;
            alpha = alpha + std::numbers::pi;
        }
        log.LogTagged(kTag, "Calibrate1 " + text::general(alpha) + " " + text::general(delta));
        NormalizeAngle(alpha);
        int32_t count_ad = 0, count_dec = 0;
        // A reference built on counts that did not all arrive, or on a count torn by a carry
        // between two byte reads while the axis tracks, would misplace every later position.
        const bool read = link::ReadAlphaDeltaEncoder(state.link, count_ad, count_dec) == 0;
        // Stamped, as the poll stamps its counts, when their reading ends: the low bytes, which
        // carry the motion of the tracking axis, are read last.
        const double read_time = state.platform.clock->now_local();
        if (read) {
            const Guard guard(state.PositionLock);
            PositionState& p = state.position;
            p.CalibCountAD = count_ad;
            p.CalibCountDEC = count_dec;
            p.L_AlphaCodeurInit = AxisAngle(count_ad, state.SpeedIntVEXA.Resol_AD);
            p.L_DeltaCodeurInit = AxisAngle(count_dec, state.SpeedIntVEXA.Resol_DEC);
            log.LogTagged(kTag, "Calibrate2 " + text::general(p.L_AlphaCodeurInit) + " " +
                                    text::general(p.L_DeltaCodeurInit));
            p.L_AlphaInit = alpha;
            p.L_DeltaInit = delta < 0 ? delta + kTwoPi : delta;
            log.LogTagged(kTag, "Calibrate3 " + text::general(p.L_AlphaInit) + " " + text::general(p.L_DeltaInit));
            p.Alpha = alpha;
            p.Delta = delta;
            p.CalibTime = read_time;
            p.LastPollTime = p.CountTime = p.CalibTime;
            p.Established = true;
            result = true;
        }
    }
    log.LogTagged(kTag, "End Calibrate");
    log.TraceEnd(kTag);
    return result;
}

void DisableDriverTimers(DriverState& state) {
    motion::DisablePulseTimers(state);
    for (auto* timer : {state.BacklashTimer.get(), state.DelayTimer.get()}) {
        try {
            if (timer) timer->set_enabled(false);
        } catch (...) {
        }
    }
    try {
        motion::DisableParkTimer(state);
    } catch (...) {
    }
}

namespace {

// Each value is saved on its own: one that fails is logged and the others are still saved.
template <class Write>
void saving(Log& log, std::string_view name, Write write) {
    try {
        write();
    } catch (const std::exception& e) {
        log.LogTagged("CloseCodeurs", "Sauvegarde de " + std::string(name) + " impossible : " + e.what());
    }
}

}  // namespace

void SaveLastPosition(config::SettingsStore& store, Log& log, double alpha, double delta) {
    // A position that is not a number was never a place of the sky: the last good one stays stored.
    if (!std::isfinite(alpha) || !std::isfinite(delta)) {
        log.LogTagged("CloseCodeurs", "Position non finie, la dernière position enregistrée est gardée");
        return;
    }
    saving(log, "LastAlpha", [&] { store.write_float("LastAlpha", alpha); });
    saving(log, "LastDelta", [&] { store.write_float("LastDelta", delta); });
    saving(log, "LastDelta", [&] { store.ini().write_string("Configuration", "LastDelta", text::general(delta)); });
    saving(log, "LastAlpha", [&] { store.ini().write_string("Configuration", "LastAlpha", text::general(alpha)); });
}

void CloseCodeursDevice(DriverState& state) {
    Log& log = state.log;
    constexpr const char* kTag = "CloseCodeurs";
    try {
        log.TraceBegin(kTag);
        // A wait in a timer's handler gives up, so that stopping the timers does not wait for it.
        motion::InterruptWaits(state);
        if (state.ConsoleForm) state.ConsoleForm->StopTimer();
        DisableDriverTimers(state);
        motion::FreePulseTimers(state);
        state.BacklashTimer.reset();
        state.ParkTimer.reset();
        state.DelayTimer.reset();
        link::CloseCom(state.log, state.link.PortHandle);

        config::SettingsStore store(*state.platform.registry, IniFilePath(state));
        double alpha = 0, delta = 0;
        bool established = false;
        {
            const Guard guard(state.PositionLock);
            alpha = state.position.Alpha;
            delta = state.position.Delta;
            established = state.position.Established;
        }
        log.LogTagged(kTag, "Close codeur " + text::general(alpha) + " " + text::general(delta));
        if (established) SaveLastPosition(store, log, alpha, delta);
        else log.LogTagged(kTag, "Aucune position établie par une connexion : la dernière position enregistrée est gardée");
        const bool west = TelescopeOuest(state);
        saving(log, "TelescopeZenithOuest", [&] { store.write_bool("TelescopeZenithOuest", west); });
        if (state.ConsoleForm) {
            state.ConsoleForm->HideConsole();
            // A handler of the console may be waiting below this close: the window outlives it.
            if (state.ConsoleForm->Busy()) state.RetiredConsole = std::move(state.ConsoleForm);
            state.ConsoleForm.reset();
        }
        log.TraceEnd(kTag);
    } catch (...) {
        // Closing always succeeds, so that the host can unload the driver.
    }
}

}  // namespace vexa::connection
