// Windows test program: the high-resolution timer on the system's multimedia timer. A one-shot
// pulse stops itself after one tick; a failing handler keeps ticking; stopping from the main
// thread returns after the worker has ended; stopping the system's tick returns after a call of
// it that is under way.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "link/hires_timer.h"
#include "platform/tick_source.h"
#include "platform/ui_thread.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "OK   " : "ECHEC", what.c_str());
    if (!ok) ++failures;
}

}  // namespace

int wmain() {
    using vexa::link::THiResTimer;
    auto pump = vexa::platform::make_system_message_pump();

    std::atomic<int> ticks{0};
    THiResTimer pulse(*pump, "PulseTimerAD");
    pulse.SetResolution(1);
    pulse.SetInterval(50);
    pulse.SetOnTimer([&](THiResTimer& sender) {
        ++ticks;
        sender.SetEnabled(false);
    });
    const ULONGLONG start = GetTickCount64();
    pulse.SetEnabled(true);
    while (ticks == 0 && GetTickCount64() - start < 2000) Sleep(5);
    const ULONGLONG elapsed = GetTickCount64() - start;
    Sleep(200);
    check(ticks == 1, "impulsion : un seul tick (" + std::to_string(ticks.load()) + ")");
    check(elapsed >= 40 && elapsed < 1000, "impulsion : après environ 50 ms (" + std::to_string(elapsed) + " ms)");

    std::atomic<int> failing{0};
    THiResTimer noisy(*pump, "noisy");
    noisy.SetInterval(10);
    noisy.SetOnTimer([&](THiResTimer&) {
        ++failing;
        throw std::runtime_error("tick");
    });
    noisy.SetEnabled(true);
    Sleep(300);
    noisy.SetEnabled(false);
    const int seen = failing;
    Sleep(100);
    check(seen >= 5, "un gestionnaire en erreur continue d'être appelé (" + std::to_string(seen) + ")");
    check(failing == seen, "plus aucun tick après l'arrêt");

    // The timer frees what its tick's call uses as soon as the tick is stopped: the stop must wait
    // for a call under way. The first call stays 100 ms, the tick is stopped during it.
    struct Probe {
        std::atomic<bool> entered{false}, left{false};
    };
    Probe probe;
    auto tick = vexa::platform::start_periodic_tick(1, 1, [p = &probe] {
        Probe* const q = p;  // read before the wait: the callable itself may be gone after it
        if (q->entered.exchange(true)) return;
        Sleep(100);
        q->left = true;
    });
    for (const ULONGLONG t0 = GetTickCount64(); !probe.entered && GetTickCount64() - t0 < 2000;) Sleep(1);
    check(probe.entered, "le tick appelle sa fonction");
    tick.reset();
    check(probe.left, "arrêter le tick attend la fin de l'appel en cours");
    Sleep(150);  // a call that the stop did not wait for ends before the probe goes
    return failures == 0 ? 0 : 1;
}
