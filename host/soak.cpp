// The soak: a night at the telescope, compressed. Connected once, the host polls every second,
// offsets the mount every two seconds (as guiding corrections do), runs a move and its stop every
// three minutes and a rate change every five, while the simulator puts a random fault on the line
// once a minute. Every call is timed against its bound. At the end tracking is halted, the
// position read once more and the raw counts printed for comparison with the simulator's truth.
#include "soak.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "guarded_call.h"
#include "message_loop.h"

namespace host {

namespace {

using RawCountsFn = int32_t(__stdcall*)(int32_t* ra, int32_t* dec);

struct Tally {
    long calls = 0;
    long hangs = 0;
    double longest_call_s = 0;
    std::map<std::string, long> errors;  // by message
    double failing_since = -1;           // first failure of the current streak
    double longest_recovery_s = 0;
};

double now_s() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One call of the host: timed, its failure counted by message; a success ends a failure streak.
template <class Call>
bool call(Tally& t, Transcript& out, const char* name, double bound_s, Call body) {
    const double start = now_s();
    bool result = false;
    const auto failure = guarded([&] { result = body(); });
    const double took = now_s() - start;
    ++t.calls;
    t.longest_call_s = std::max(t.longest_call_s, took);
    if (took > bound_s) {
        ++t.hangs;
        out.line(std::string("BLOCAGE ") + name + " : " + std::to_string(took) + " s");
    }
    if (failure || !result) {
        const std::string kind = std::string(name) + " : " + (failure ? failure->message.substr(0, 90) : "faux");
        ++t.errors[kind];
        if (t.failing_since < 0) t.failing_since = start;
        return false;
    }
    if (t.failing_since >= 0) {
        t.longest_recovery_s = std::max(t.longest_recovery_s, now_s() - t.failing_since);
        t.failing_since = -1;
    }
    return true;
}

}  // namespace

int soak(DriverLibrary& d, const std::vector<std::string>& args, Transcript& out) {
    double minutes = 1;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--minutes") minutes = std::stod(args[i + 1]);
    const auto raw_counts = reinterpret_cast<RawCountsFn>(
        reinterpret_cast<void*>(GetProcAddress(d.module(), "GetRAWAlphaDeltaCodeursDevice_DLL")));
    Tally t;
    int32_t period = 0, connected = 0;
    const auto failure = guarded([&] { connected = d.InitCodeursDevice_DLL(&period, 4242, 0.8, -0.1); });
    if (failure || !connected) {
        out.line("connexion impossible : " + (failure ? failure->message : std::string("faux")));
        return 1;
    }
    out.line("connecté ; endurance de " + std::to_string(minutes) + " min");
    const double start = now_s(), end = start + minutes * 60;
    long tick = 0;
    while (now_s() < end) {
        run_message_loop_for(1000);
        ++tick;
        call(t, out, "lecture", 60, [&] { return d.CheckCodeursCodeursDevice_DLL() != 0; });
        if (tick % 2 == 0) {
            const double step = (tick % 4 == 0 ? 1 : -1) * 2e-5;
            call(t, out, "décalage", 60, [&] { return d.MoveOffsetDirectADEngineDevice_DLL(step, -step, 0); });
        }
        if (tick % 180 == 90) {
            if (call(t, out, "mouvement", 60, [&] { return d.MoveEngineDevice_DLL(3, 1); })) run_message_loop_for(500);
            call(t, out, "arrêt", 60, [&] { return d.StopTelescopeEngineDevice_DLL(true, true); });
        }
        if (tick % 300 == 150) {
            call(t, out, "vitesse solaire", 60, [&] { return d.StartSolarSpeedEngineDevice_DLL(); });
            call(t, out, "retour sidéral", 60, [&] { return d.ReturnToSideralSpeedEngineDevice_DLL(); });
        }
        if (tick % 60 == 0)
            out.line("  " + std::to_string(tick / 60) + " min : " + std::to_string(t.calls) + " appels, " +
                     std::to_string(t.errors.size()) + " sortes d'erreurs");
    }
    // Tracking halted so that the truth stands still; retried while a fault may still be on.
    bool halted = false, read = false;
    for (int attempt = 0; attempt < 30 && !(halted && read); ++attempt) {
        if (!halted) halted = call(t, out, "arrêt final", 60, [&] { return d.Stop_ALL_TelescopeEngineDevice_DLL(); });
        run_message_loop_for(1000);
        if (halted) read = call(t, out, "lecture finale", 60, [&] { return d.CheckCodeursCodeursDevice_DLL() != 0; });
    }
    int32_t ra = 0, dec = 0;
    if (raw_counts != nullptr) guarded([&] { raw_counts(&ra, &dec); });
    call(t, out, "fermeture", 60, [&] { return d.CloseCodeursDevice_DLL(); });

    out.line("=== résumé de l'endurance");
    out.line("durée                  : " + std::to_string((now_s() - start) / 60).substr(0, 5) + " min");
    out.line("appels                 : " + std::to_string(t.calls));
    long errors = 0;
    for (const auto& [kind, count] : t.errors) errors += count;
    out.line("erreurs                : " + std::to_string(errors));
    for (const auto& [kind, count] : t.errors) out.line("  " + std::to_string(count) + " x " + kind);
    out.line("blocages (appel > borne) : " + std::to_string(t.hangs));
    out.line("appel le plus long     : " + std::to_string(t.longest_call_s).substr(0, 6) + " s");
    out.line("plus longue reprise    : " + std::to_string(t.longest_recovery_s).substr(0, 6) + " s");
    out.line("arrêt final            : " + std::string(halted && read ? "fait" : "ECHEC"));
    out.line("comptes finaux         : " + std::to_string(ra) + " " + std::to_string(dec));
    return t.hangs == 0 && halted && read ? 0 : 1;
}

}  // namespace host
