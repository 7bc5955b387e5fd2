// The soak: a night at the telescope, compressed. Connected once, the host polls every second,
// sends a guide pulse and an offset in turn every second (as an autoguider does), runs a GoTo
// every three minutes (a few degrees away and back, followed to its end), a move and its stop
// every three minutes and a rate change every five, while the simulator puts a random fault on
// the line once a minute. Every call is timed against its bound. At the end the mount is parked
// (the park halts both axes, so the truth stands still), the position read once more and the raw
// counts printed for comparison with the simulator's truth.
#include "soak.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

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

// The GoTos of the night: started, landed (END true), abandoned past their bound, the longest.
struct GotoTally {
    long started = 0, landed = 0, abandoned = 0;
    double longest_s = 0;
};

constexpr double kLatitude = 0.8, kLongitude = -0.1;
// A GoTo of a few degrees takes well under a minute at slewing speed; past this it is abandoned.
constexpr double kGotoBoundS = 240;
// The final park: three slews of at most a half turn each.
constexpr double kParkBoundS = 600;

double now_s() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One call of the host: timed, its failure counted by message; a success ends a failure streak.
// With `false_is_error` unset, a false result is an answer (a GoTo still running), not a failure.
template <class Call>
bool call(Tally& t, Transcript& out, const char* name, double bound_s, Call body, bool false_is_error = true) {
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
    if (!failure && !result && !false_is_error) return false;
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


// Starts a GoTo a few degrees away from the polled position, alternately one way and back.
bool start_goto(DriverLibrary& d, Tally& t, GotoTally& g, Transcript& out, int sign) {
    double alpha = 0, delta = 0;
    if (d.GetAlphaCodeursDevice_DLL(&alpha) == 0 || d.GetDeltaCodeursDevice_DLL(&delta) == 0) return false;
    alpha = std::fmod(alpha + sign * 0.05 + 2 * 3.14159265358979323846, 2 * 3.14159265358979323846);
    delta = std::clamp(delta - sign * 0.04, -1.2, 1.2);
    double lat = kLatitude, lon = kLongitude, tolerance = -1;
    if (!call(t, out, "GoTo", 60, [&] { return d.InitTelescopeSeekerDevice_DLL(&alpha, &delta, &lat, &lon, &tolerance); }))
        return false;
    ++g.started;
    return true;
}

// One second of a GoTo in flight: its end asked for; past its bound it is stopped and abandoned.
void follow_goto(DriverLibrary& d, Tally& t, GotoTally& g, Transcript& out, double& since) {
    const double spent = now_s() - since;
    if (call(t, out, "fin de GoTo", 60, [&] { return d.END_TelescopeSeekerDevice_DLL(); }, false)) {
        ++g.landed;
        g.longest_s = std::max(g.longest_s, spent);
        since = -1;
        return;
    }
    if (spent > kGotoBoundS) {
        out.line("GoTo abandonné après " + std::to_string(spent) + " s");
        call(t, out, "arrêt du GoTo", 60, [&] { return d.StopSlewing_TelescopeSeekerDevice_DLL(); });
        ++g.abandoned;
        since = -1;
    }
}

// The park flags as the host reads them: {IsParked, IsParking}.
std::pair<int, int> park_flags(DriverLibrary& d) {
    uint8_t parked = 9, parking = 9;
    guarded([&] {
        d.IsParkedDevice_DLL(&parked);
        d.IsParkingDevice_DLL(&parking);
    });
    return {parked, parking};
}

// The park at the end of the night, the flags read every 250 ms and the position every second
// as the host does. A sequence that ends without the mount parked (a fault on the line) is
// started again, within the park's bound.
bool park(DriverLibrary& d, Tally& t, Transcript& out) {
    const double begin = now_s();
    for (int attempt = 1; attempt <= 5 && now_s() - begin < kParkBoundS; ++attempt) {
        if (!call(t, out, "parcage", 60, [&] { return d.ParkTel_DLL(-0.4, 0.6); })) {
            run_message_loop_for(2000);
            continue;
        }
        for (int pass = 1; park_flags(d).second == 1 && now_s() - begin < kParkBoundS; ++pass) {
            run_message_loop_for(250);
            if (pass % 4 == 0) call(t, out, "lecture", 60, [&] { return d.CheckCodeursCodeursDevice_DLL() != 0; });
        }
        if (park_flags(d) == std::pair{1, 0}) return true;
        out.line("parcage interrompu (essai " + std::to_string(attempt) + ")");
    }
    return false;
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
    GotoTally gotos;
    double goto_since = -1;  // start of the GoTo in flight
    int goto_sign = 1;
    while (now_s() < end) {
        run_message_loop_for(1000);
        ++tick;
        call(t, out, "lecture", 60, [&] { return d.CheckCodeursCodeursDevice_DLL() != 0; });
        if (goto_since >= 0) {
            follow_goto(d, t, gotos, out, goto_since);
            continue;  // no guiding, move or rate while the mount slews
        }
        if (tick % 2 == 1) {
            const uint32_t dir = (tick % 4 == 1) ? 1 : 0;
            call(t, out, "impulsion", 60, [&] { return d.PulseGuideAscomDevice_DLL(dir, 1 - dir, 300, 200); });
        }
        if (tick % 2 == 0) {
            const double step = (tick % 4 == 0 ? 1 : -1) * 2e-5;
            call(t, out, "décalage", 60, [&] { return d.MoveOffsetDirectADEngineDevice_DLL(step, -step, 0); });
        }
        if (tick % 180 == 30 && start_goto(d, t, gotos, out, goto_sign)) {
            goto_since = now_s();
            goto_sign = -goto_sign;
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
    // A GoTo still in flight is followed to its end (or its bound) before the park.
    while (goto_since >= 0) {
        run_message_loop_for(1000);
        call(t, out, "lecture", 60, [&] { return d.CheckCodeursCodeursDevice_DLL() != 0; });
        follow_goto(d, t, gotos, out, goto_since);
    }
    // The park halts both axes; retried while a fault may still be on (a silent controller ends
    // the sequence). Past its attempts, tracking is halted instead so that the truth stands still.
    const double park_start = now_s();
    const bool parked = park(d, t, out);
    const double park_s = now_s() - park_start;
    bool halted = parked, read = false;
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
    out.line("GoTo                   : " + std::to_string(gotos.started) + " lancés, " + std::to_string(gotos.landed) +
             " arrivés, " + std::to_string(gotos.abandoned) + " abandonnés, le plus long " +
             std::to_string(gotos.longest_s).substr(0, 5) + " s");
    out.line("parcage                : " + std::string(parked ? "fait" : "ECHEC") + " en " +
             std::to_string(park_s).substr(0, 5) + " s");
    out.line("arrêt final            : " + std::string(halted && read ? "fait" : "ECHEC"));
    out.line("comptes finaux         : " + std::to_string(ra) + " " + std::to_string(dec));
    return t.hangs == 0 && gotos.abandoned == 0 && parked && halted && read ? 0 : 1;
}

}  // namespace host
