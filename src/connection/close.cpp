#include "connection/close.h"

#include <cmath>
#include <exception>
#include <string>

#include "base/text.h"
#include "config/settings_store.h"
#include "link/transaction.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"
#include "axis/axis_wait.h"
#include "axis/motion_timer.h"
#include "state/helpers.h"
#include "state/pier_side.h"

namespace vexa::connection {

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
