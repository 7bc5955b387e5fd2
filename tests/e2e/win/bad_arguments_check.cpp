// Windows test program: every export called as a careless host would, through the real DLL.
// One row per export and bad call: NaN, infinities, 1e300, negative and out-of-range values, and
// calls in the wrong state (before the connection, after the close, close twice, connect twice).
// Each call must be refused (the driver's structured exception with a French message, or false
// for a Boolean result), return at once and send nothing: the simulator's transcript, whose path
// is the second argument, must not grow. A new export is covered by adding its row.
// Usage: bad_arguments_check.exe <driver path> <transcript path>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "guarded_call.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Counted across every check, and wmain returns 1 when it is not zero.
int failures = 0;

// The flush puts each line out before the next driver call runs.
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "OK   " : "ECHEC", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Set by wmain before any row is built, and read by resolve.
HMODULE driver = nullptr;

// Looks an export up by name in the loaded driver and casts it to the given __stdcall signature,
// which must match the export exactly.
template <class Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(driver, name)));
}

// How a refused call shows: the export raises, or it returns false (0).
enum class Refusal { Raises, ReturnsFalse, Either };

struct Row {
    std::string call;  // as a host would write it
    Refusal refusal;
    std::function<int32_t()> run;  // the export's result widened (bool as 0/1)
};

using InitFn = int32_t(__stdcall*)(int32_t*, int32_t, double, double);
using CalibrateFn = int32_t(__stdcall*)(double, double);
using MoveFn = bool(__stdcall*)(uint8_t, uint8_t);
using OffsetFn = bool(__stdcall*)(double, double, int32_t);
using FreeSpeedFn = bool(__stdcall*)(double, double);
using PecFn = bool(__stdcall*)(const double*, int32_t, const double*, int32_t, const double*, int32_t);
using BoolFn = bool(__stdcall*)();
using Int32Fn = int32_t(__stdcall*)();
using StopFn = bool(__stdcall*)(bool, bool);

// Rows for calls made while connected, each with one bad argument and the rest valid.
std::vector<Row> bad_argument_rows() {
    std::vector<Row> rows;
    const auto init = resolve<InitFn>("InitCodeursDevice_DLL");
    // Every latitude listed, 2.0 and -2.0 included, must raise. 0.8 and -0.1 are the latitude and
    // longitude the real connection uses.
    for (const double lat : {kNaN, kInf, -kInf, 1e300, 2.0, -2.0})
        rows.push_back({"InitCodeursDevice_DLL(lat " + std::to_string(lat) + ")", Refusal::Raises, [=] {
                            int32_t p = 0;
                            return init(&p, 0, lat, -0.1);
                        }});
    for (const double lon : {kNaN, kInf, -kInf, 1e300, -1e300})
        rows.push_back({"InitCodeursDevice_DLL(lon " + std::to_string(lon) + ")", Refusal::Raises, [=] {
                            int32_t p = 0;
                            return init(&p, 0, 0.8, lon);
                        }});
    const auto calibrate = resolve<CalibrateFn>("CalibrateCodeursDevice_DLL");
    // Calibration may refuse either way, so these rows accept a raise or a zero result.
    for (const double a : {kNaN, kInf, -kInf, 1e300, -1e300})
        rows.push_back({"CalibrateCodeursDevice_DLL(" + std::to_string(a) + ", 0.5)", Refusal::Either,
                        [=] { return calibrate(a, 0.5); }});
    for (const double d : {kNaN, kInf, -kInf, 1e300, 2.0})
        rows.push_back({"CalibrateCodeursDevice_DLL(1, " + std::to_string(d) + ")", Refusal::Either,
                        [=] { return calibrate(1.0, d); }});
    const auto move = resolve<MoveFn>("MoveEngineDevice_DLL");
    // Each pair holds a direction or speed the driver must reject. std::to_string promotes the
    // uint8_t values, so they print as numbers.
    for (const auto& [dir, speed] : {std::pair<uint8_t, uint8_t>{4, 0}, {0, 3}, {255, 255}, {3, 200}})
        rows.push_back({"MoveEngineDevice_DLL(" + std::to_string(dir) + ", " + std::to_string(speed) + ")", Refusal::Raises,
                        [=] { return int32_t{move(dir, speed)}; }});
    const auto offset = resolve<OffsetFn>("MoveOffsetDirectADEngineDevice_DLL");
    // Each bad value is tried on each axis with the other at 0, so one bad axis alone must be
    // enough to refuse.
    for (const double v : {kNaN, kInf, -kInf, 1e300, 100.0, -7.0}) {
        rows.push_back({"MoveOffsetDirectADEngineDevice_DLL(" + std::to_string(v) + ", 0)", Refusal::Raises,
                        [=] { return int32_t{offset(v, 0, 0)}; }});
        rows.push_back({"MoveOffsetDirectADEngineDevice_DLL(0, " + std::to_string(v) + ")", Refusal::Raises,
                        [=] { return int32_t{offset(0, v, 0)}; }});
    }
    const auto free_speed = resolve<FreeSpeedFn>("SetFreeSpeedDevice_DLL");
    for (const double v : {kNaN, kInf, -kInf, 1e300, -1e300}) {
        rows.push_back({"SetFreeSpeedDevice_DLL(" + std::to_string(v) + ", 0)", Refusal::Raises,
                        [=] { return int32_t{free_speed(v, 0)}; }});
        rows.push_back({"SetFreeSpeedDevice_DLL(0, " + std::to_string(v) + ")", Refusal::Raises,
                        [=] { return int32_t{free_speed(0, v)}; }});
    }
    const auto pec = resolve<PecFn>("StartPecSpeedEngineDevice_DLL");
    // These are static, so the lambdas, which do not capture them, still reach the arrays after
    // this function returns. bad_terms + 1 starts at the NaN.
    static const double bad_terms[] = {480, kNaN, 1, 1};
    static const double good_terms[] = {480, 0, 1, 1};
    // The integer after each array is its last index, so 0 passes one term: here the NaN alone.
    rows.push_back({"StartPecSpeedEngineDevice_DLL(période NaN)", Refusal::Raises,
                    [=] { return int32_t{pec(bad_terms + 1, 0, good_terms, 0, good_terms, 0)}; }});
    // Index 1 on bad_terms passes 480 and then NaN as the third array.
    rows.push_back({"StartPecSpeedEngineDevice_DLL(amplitude NaN)", Refusal::Raises,
                    [=] { return int32_t{pec(good_terms, 1, good_terms, 1, bad_terms, 1)}; }});
    rows.push_back({"StartPecSpeedEngineDevice_DLL(tableau nul, 3 éléments)", Refusal::Raises,
                    [=] { return int32_t{pec(nullptr, 2, good_terms, 2, good_terms, 2)}; }});
    rows.push_back({"StartPecSpeedEngineDevice_DLL(indice -5)", Refusal::Raises,
                    [=] { return int32_t{pec(good_terms, -5, good_terms, 0, good_terms, 0)}; }});
    rows.push_back({"StartPecSpeedEngineDevice_DLL(25 termes)", Refusal::Raises, [=] {
                        // Index 24 passes 25 terms of 480 in all three arrays, so only the number
                        // of terms can cause the refusal.
                        static const std::vector<double> many(25, 480.0);
                        return int32_t{pec(many.data(), 24, many.data(), 24, many.data(), 24)};
                    }});
    return rows;
}

// Calls that need a connection, made before it or after the close.
std::vector<Row> wrong_state_rows() {
    std::vector<Row> rows;
    const auto move = resolve<MoveFn>("MoveEngineDevice_DLL");
    const auto offset = resolve<OffsetFn>("MoveOffsetDirectADEngineDevice_DLL");
    const auto pec = resolve<PecFn>("StartPecSpeedEngineDevice_DLL");
    const auto stop = resolve<StopFn>("StopTelescopeEngineDevice_DLL");
    // Index 0 passes the single term 480.
    static const double terms[] = {480, 0, 1};
    rows.push_back({"MoveEngineDevice_DLL(3, 1)", Refusal::Raises, [=] { return int32_t{move(3, 1)}; }});
    rows.push_back({"MoveOffsetDirectADEngineDevice_DLL(0.001, 0.001)", Refusal::Raises,
                    [=] { return int32_t{offset(0.001, 0.001, 0)}; }});
    rows.push_back({"StartPecSpeedEngineDevice_DLL(1 terme)", Refusal::Raises,
                    [=] { return int32_t{pec(terms, 0, terms, 0, terms, 0)}; }});
    rows.push_back({"StopTelescopeEngineDevice_DLL(vrai, vrai)", Refusal::Raises, [=] { return int32_t{stop(true, true)}; }});
    for (const char* name : {"Stop_ALL_TelescopeEngineDevice_DLL", "ReturnToSideralSpeedEngineDevice_DLL",
                             "StartSolarSpeedEngineDevice_DLL", "StartMoonSpeedEngineDevice_DLL", "StopFreeSpeedDevice_DLL"}) {
        const auto f = resolve<BoolFn>(name);
        rows.push_back({std::string(name) + "()", Refusal::Raises, [=] { return int32_t{f()}; }});
    }
    const auto poll = resolve<Int32Fn>("CheckCodeursCodeursDevice_DLL");
    // The position poll and calibration may refuse by returning 0 instead of raising.
    rows.push_back({"CheckCodeursCodeursDevice_DLL()", Refusal::Either, [=] { return poll(); }});
    const auto calibrate = resolve<CalibrateFn>("CalibrateCodeursDevice_DLL");
    rows.push_back({"CalibrateCodeursDevice_DLL(1, 0.5)", Refusal::Either, [=] { return calibrate(1.0, 0.5); }});
    return rows;
}

// An absent or unreadable transcript reads as size 0.
uintmax_t transcript_size(const std::wstring& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Each row yields three checks: refused in the way its Refusal allows, back within 10 s, and the
// transcript unchanged.
void run_rows(const std::vector<Row>& rows, const std::wstring& transcript, const std::string& when) {
    for (const Row& row : rows) {
        const uintmax_t before = transcript_size(transcript);
        // Starts at -1 so a call that raises is never taken for a false result.
        int32_t result = -1;
        const auto start = std::chrono::steady_clock::now();
        // Any raise comes back as failure, whose message the checks print.
        const auto failure = host::guarded([&] { result = row.run(); });
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Sleep(50);  // the simulator writes what it received within a few milliseconds
        const bool raised = failure.has_value();
        bool refused = false;
        switch (row.refusal) {
            case Refusal::Raises: refused = raised; break;
            case Refusal::ReturnsFalse: refused = !raised && result == 0; break;
            case Refusal::Either: refused = raised || result == 0; break;
        }
        const std::string how = raised ? "exception : " + failure->message : "résultat " + std::to_string(result);
        // A raise counts as a refusal only when it carries a non-empty message.
        check(refused && (!raised || !failure->message.empty()), when + " " + row.call + " refusé (" + how + ")");
        // The duration is printed cut to its first five characters.
        check(took < 10.0, when + " " + row.call + " rend la main en " + std::to_string(took).substr(0, 5) + " s");
        // Any byte the simulator recorded during the call counts as sending something.
        check(transcript_size(transcript) == before, when + " " + row.call + " n'envoie rien au contrôleur");
    }
}

}  // namespace

// The order matters. Wrong-state rows run before connecting, bad-argument rows need the
// connection, and the close checks come before the second wrong-state pass.
int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage : bad_arguments_check.exe <pilote> <journal du simulateur>\n");
        // Exit code 2 marks a usage or loading problem, distinct from 1 for failed checks.
        return 2;
    }
    driver = LoadLibraryW(argv[1]);
    if (driver == nullptr) {
        std::printf("ECHEC chargement du pilote\n");
        return 2;
    }
    const std::wstring transcript = argv[2];
    const auto init = resolve<InitFn>("InitCodeursDevice_DLL");
    const auto close = resolve<BoolFn>("CloseCodeursDevice_DLL");

    run_rows(wrong_state_rows(), transcript, "[avant connexion]");
    int32_t period = 0, connected = 0;
    // Every connection attempt uses the same arguments, so the second differs from the first only
    // by coming while connected.
    auto failure = host::guarded([&] { connected = init(&period, 4242, 0.8, -0.1); });
    check(!failure && connected == 1, "connexion");
    run_rows(bad_argument_rows(), transcript, "[connecté]");

    // A second connection while connected is refused; the first one goes on.
    const uintmax_t before = transcript_size(transcript);
    failure = host::guarded([&] { connected = init(&period, 4242, 0.8, -0.1); });
    check(failure.has_value(), "une seconde connexion est refusée" + (failure ? " : " + failure->message : std::string()));
    check(transcript_size(transcript) == before, "la seconde connexion n'envoie rien");
    int32_t polled = 0;
    failure = host::guarded([&] { polled = resolve<Int32Fn>("CheckCodeursCodeursDevice_DLL")(); });
    // A poll result of 1 shows the first connection still answers after the refused second one.
    check(!failure && polled == 1, "la première connexion lit toujours la position");

    bool closed = false;
    failure = host::guarded([&] { closed = close(); });
    check(!failure && closed, "fermeture");
    failure = host::guarded([&] { closed = close(); });
    // The second close must also return true without raising.
    check(!failure && closed, "seconde fermeture sans effet ni erreur");
    run_rows(wrong_state_rows(), transcript, "[après fermeture]");

    // After all that, a connection still works.
    failure = host::guarded([&] { connected = init(&period, 4242, 0.8, -0.1); });
    // A fresh connection after every refusal shows that no rejected call left the driver unable to
    // connect.
    check(!failure && connected == 1, "reconnexion");
    failure = host::guarded([&] { closed = close(); });
    FreeLibrary(driver);
    std::printf("%d échec(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
