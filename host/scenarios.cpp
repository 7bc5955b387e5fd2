/*
 * Runs the host-side scenarios against the driver library, recording every call and check in a
 * Transcript. run_scenario pumps messages once and picks a scenario by name and options. The
 * choices are the identity record, a session from connection to close with optional moves,
 * guiding, console and polls, and the configuration panel answered by a scripted Person with its
 * effect checked in the registry and ini file. Other names go to scenarios defined elsewhere.
 * Driver calls go through guarded so a driver error becomes a printed message, and messages are
 * pumped between calls so the driver's windows and timers run. Each returns 0 with no failed
 * check, 1 otherwise, and 2 for an unknown name.
 */
#include "scenarios.h"

#include <windows.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console_steps.h"
#include "firmware_scenario.h"
#include "guarded_call.h"
#include "message_loop.h"
#include "options.h"
#include "parameters_scenario.h"
#include "person.h"
#include "pointing.h"
#include "soak.h"
#include "utf8.h"

namespace host {

namespace {

// A text the driver hands out; a null pointer shows as "(nul)".
std::string utf8(const wchar_t* text) { return text == nullptr ? "(nul)" : host::utf8(std::wstring_view(text)); }

// The identity record: six slots of a pointer's size (4 bytes in the 32-bit host), the second
// holding the kind byte.
constexpr size_t kSlot = sizeof(void*);

// memcpy reads slot number slot, at offset slot*kSlot, whatever its alignment, and turns its bytes
// into a pointer.
const wchar_t* pointer_at(const unsigned char* record, size_t slot) {
    uintptr_t value = 0;
    std::memcpy(&value, record + slot * kSlot, kSlot);
    return reinterpret_cast<const wchar_t*>(value);
}

// The FileVersion string of a module's version resource, read the way any Windows tool does.
std::string file_version_of(HMODULE module) {
    // The first translation entry gives the language and code page of the string table to read.
    // For example, 0x0409 and 0x04B0 give the path \StringFileInfo\040904B0\FileVersion.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    // Each missing piece returns its own note instead of a version, which then cannot equal the
    // driver's version text.
    if (size == 0) return "(aucune ressource de version)";
    std::vector<unsigned char> block(size);
    GetFileVersionInfoW(path, 0, size, block.data());
    struct Translation {
        WORD language, code_page;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length))
        return "(pas de traduction)";
    wchar_t sub_block[64];
    wsprintfW(sub_block, L"\\StringFileInfo\\%04X%04X\\FileVersion", translation->language, translation->code_page);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), sub_block, reinterpret_cast<void**>(&value), &length)) return "(absente)";
    return utf8(value);
}

int identity(DriverLibrary& driver, Transcript& out) {
    unsigned char record[6 * kSlot];
    // 0xCC everywhere beforehand, so a byte the driver leaves unwritten cannot pass the
    // zero-padding check.
    std::memset(record, 0xCC, sizeof record);
    const auto failure = guarded([&] { driver.ReturnDLLinfos(record); });
    out.check(!failure, "ReturnDLLinfos sans erreur");
    out.line("Identité du pilote :");
    out.line("  produit     : " + utf8(pointer_at(record, 0)));
    // Slot 1 is not a pointer: its first byte is the kind and the rest is padding.
    out.line("  type        : " + std::to_string(record[kSlot]));
    out.line("  auteurs     : " + utf8(pointer_at(record, 2)));
    out.line("  description : " + utf8(pointer_at(record, 3)));
    out.line("  version     : " + utf8(pointer_at(record, 4)));
    out.line("  date        : " + utf8(pointer_at(record, 5)));
    const wchar_t* dll_ver = nullptr;
    guarded([&] { dll_ver = driver.GetDLLVer(); });
    out.line("GetDLLVer   : " + utf8(dll_ver));

    const std::string file_version = file_version_of(driver.module());
    out.check(record[kSlot] == 201, "type de plug-in 201 à l'octet " + std::to_string(kSlot));
    bool padding_zero = true;
    // Example for a 32-bit host: kSlot is 4, the kind is record[4], and record[5] to record[7]
    // must be 0.
    for (size_t i = kSlot + 1; i < 2 * kSlot; ++i) padding_zero = padding_zero && record[i] == 0;
    out.check(padding_zero, "octets " + std::to_string(kSlot + 1) + " à " + std::to_string(2 * kSlot - 1) + " nuls");
    out.check(utf8(pointer_at(record, 0)) == "Plugin telescope VEXAII", "texte du produit");
    out.check(utf8(pointer_at(record, 3)) == "Contrôle le telescope avec VEXAII", "texte de la description");
    out.check(utf8(pointer_at(record, 5)) == "5 janvier 2017", "texte de la date");
    out.check(!utf8(pointer_at(record, 2)).empty(), "texte des auteurs");
    // The version text must equal the FileVersion resource of the loaded module, and GetDLLVer
    // must be that same version after a fixed prefix.
    out.check(utf8(pointer_at(record, 4)) == file_version, "version = FileVersion du fichier (" + file_version + ")");
    out.check(utf8(dll_ver) == "VEXAII DLL version " + file_version, "texte de GetDLLVer");
    return out.failures() == 0 ? 0 : 1;
}

// Calls a Boolean export and prints the outcome; true when it succeeded.
template <class Call>
bool step(Transcript& out, const std::string& what, Call call) {
    // A driver error prints its message and counts as false. Otherwise the Boolean is printed, and
    // 100 ms of messages let the driver's windows and timers react before the next step.
    bool result = false;
    const auto failure = guarded([&] { result = call(); });
    if (failure) {
        out.line(what + " -> erreur du pilote : " + failure->message);
        return false;
    }
    out.line(what + " -> " + (result ? "vrai" : "faux"));
    run_message_loop_for(100);
    return result;
}

void print_events(Person& person, Transcript& out) {
    for (const auto& e : person.take_events()) out.line("  [personne] " + e);
}

// The moves, stops and rates a host drives once connected; the simulator's transcript shows
// what reached the controller.
void motion_steps(DriverLibrary& d, Transcript& out) {
    out.check(step(out, "MoveEngineDevice_DLL(3, 0) : vers l'ouest, rapide", [&] { return d.MoveEngineDevice_DLL(3, 0); }),
              "mouvement continu lancé");
    // The continuous move runs for half a second before its RA axis is stopped.
    run_message_loop_for(500);
    out.check(step(out, "StopTelescopeEngineDevice_DLL(AD)", [&] { return d.StopTelescopeEngineDevice_DLL(true, false); }),
              "arrêt de l'axe AD");
    out.check(step(out, "MoveOffsetDirectADEngineDevice_DLL(0.01, -0.005)",
                   [&] { return d.MoveOffsetDirectADEngineDevice_DLL(0.01, -0.005, 0); }),
              "déplacement relatif");
    out.check(step(out, "StartSolarSpeedEngineDevice_DLL", [&] { return d.StartSolarSpeedEngineDevice_DLL(); }),
              "vitesse solaire");
    out.check(step(out, "StartMoonSpeedEngineDevice_DLL", [&] { return d.StartMoonSpeedEngineDevice_DLL(); }),
              "vitesse lunaire");
    out.check(step(out, "SetFreeSpeedDevice_DLL(2, 0.5)", [&] { return d.SetFreeSpeedDevice_DLL(2.0, 0.5); }),
              "vitesse libre");
    out.check(step(out, "StopFreeSpeedDevice_DLL", [&] { return d.StopFreeSpeedDevice_DLL(); }), "fin de la vitesse libre");
    out.check(step(out, "ReturnToSideralSpeedEngineDevice_DLL", [&] { return d.ReturnToSideralSpeedEngineDevice_DLL(); }),
              "retour à la vitesse sidérale");
}

// Rounded once, to the last digit shown, then split: 23h59m59.996s reads 00h00m00.00s, not
// 23h59m60.00s.
std::string hms(double radians) {
    constexpr long long kDay = 24LL * 3600 * 100;  // hundredths of a second
    // Radians to hundredths of a second of time: radians·12/π hours, times 3600·100.
    long long total = std::llround(radians * 12 / 3.14159265358979323846 * 3600 * 100);
    // The double modulo maps negative totals into [0, kDay). Example: -5 becomes 8639995, shown as
    // 23h59m59.95s, while 23h59m59.996s rounds to 8640000 and wraps to 0.
    total = ((total % kDay) + kDay) % kDay;
    char text[32];
    // Hours, minutes, seconds and hundredths are all split from one integer, so no field can reach
    // 60.
    std::snprintf(text, sizeof text, "%02lldh%02lldm%02lld.%02llds", total / 360000, total / 6000 % 60, total / 100 % 60,
                  total % 100);
    return text;
}

std::string dms(double radians) {
    // Example: 0.5 rad is 1031324 tenths of an arc second, printed +28°38'52.4". The sign comes
    // from radians itself, so a tiny negative value that rounds to 0 still prints '-'.
    const long long total = std::llround(std::fabs(radians) * 180 / 3.14159265358979323846 * 3600 * 10);  // 0.1"
    char text[32];
    std::snprintf(text, sizeof text, "%c%02lld°%02lld'%02lld.%lld\"", radians < 0 ? '-' : '+', total / 36000,
                  total / 600 % 60, total / 10 % 60, total % 10);
    return text;
}

// True when `text` contains one of the '|'-separated `choices`.
bool contains_one_of(const std::string& text, const std::string& choices) {
    // Once no '|' remains, end is npos and substr takes the rest. Example: choices
    // "timeout|silence" against "ligne silence" fail on the first piece and match on the second.
    // An empty piece, as in "a||b", matches any text.
    size_t begin = 0;
    while (true) {
        const size_t end = choices.find('|', begin);
        if (text.find(choices.substr(begin, end - begin)) != std::string::npos) return true;
        if (end == std::string::npos) return false;
        begin = end + 1;
    }
}

// Polls every --interval-ms as the host does (--polls times) and prints the position. With
// --hold-arcsec, the accepted positions must stay that close to the first; with --expect-failure,
// a poll must fail with a message containing that text (or one of its '|'-separated texts).
void tracking_polls(DriverLibrary& d, const Options& o, Transcript& out) {
    // Zero polls, the default, skips the whole step. A --hold-arcsec of -1, also the default,
    // turns the hold checks off.
    const int polls = std::stoi(o.value("--polls", "0"));
    if (polls == 0) return;
    const unsigned interval = static_cast<unsigned>(std::stoi(o.value("--interval-ms", "1000")));
    const double hold = std::stod(o.value("--hold-arcsec", "-1"));
    const std::string expected_failure = o.value("--expect-failure", "");
    double first_alpha = 0, first_delta = 0, worst = 0, worst_outlier = 0;
    int outliers = 0;
    bool have_first = false;
    std::string failure_seen;
    for (int i = 1; i <= polls; ++i) {
        run_message_loop_for(interval);
        int32_t result = 0;
        const auto failure = guarded([&] { result = d.CheckCodeursCodeursDevice_DLL(); });
        if (failure) {
            out.line("lecture " + std::to_string(i) + " -> erreur du pilote : " + failure->message);
            failure_seen = failure->message;
            // The error is kept. When a failure is expected, the first one ends the polling;
            // otherwise later polls go on.
            if (!expected_failure.empty()) break;
            continue;
        }
        double alpha = 0, delta = 0;
        d.GetAlphaCodeursDevice_DLL(&alpha);
        d.GetDeltaCodeursDevice_DLL(&delta);
        // The first successful reading is the reference for every gap.
        if (!have_first) {
            first_alpha = alpha;
            first_delta = delta;
            have_first = true;
        }
        // Right ascension wraps at 24 h: a mount held at 0 h reads 23h59m59.99s as often as 0h00m00.00s.
        const double d_alpha = std::remainder(alpha - first_alpha, 2 * 3.14159265358979323846);
        // remainder puts the RA difference into [-π, π], so a first reading of 0.0001 and a later
        // one of 2π-0.0001 differ by -0.0002. That difference is scaled by cos(delta) into a
        // distance on the sky and combined with the DEC difference. 206264.806 arc seconds per
        // radian then gives the gap.
        const double gap = std::hypot(d_alpha * std::cos(delta), delta - first_delta) * 206264.806;
        // Readings beyond the hold count as outliers and are left out of worst, so the first check
        // measures only accepted readings.
        if (hold >= 0 && gap > hold) {
            ++outliers;
            worst_outlier = std::max(worst_outlier, gap);
        } else {
            worst = std::max(worst, gap);
        }
        // substr(0, 5) cuts the to_string text: 1.234567 prints as 1.234.
        out.line("lecture " + std::to_string(i) + " -> " + std::to_string(result) + "  AD " + hms(alpha) + "  DEC " +
                 dms(delta) + "  écart " + std::to_string(gap).substr(0, 5) + "\"");
    }
    if (hold >= 0) {
        // have_first makes a run in which every poll failed fail the hold check.
        out.check(have_first && worst <= hold, "position tenue à " + std::to_string(worst).substr(0, 5) + "\" près");
        // The counts are read without tears, so no accepted reading may leave the tolerance.
        out.check(outliers == 0,
                  "lectures hors tolérance : " + std::to_string(outliers) +
                      (outliers ? " (au plus " + std::to_string(worst_outlier).substr(0, 5) + "\")" : std::string()));
    }
    if (!expected_failure.empty())
        out.check(contains_one_of(failure_seen, expected_failure), "échec attendu : " + expected_failure);
}

// Milliseconds since a counter_now value: performance counter ticks divided by their frequency.
double elapsed_ms(LARGE_INTEGER since) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - since.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER counter_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

std::string yes_no(bool value) { return value ? "oui" : "non"; }

// One pulse as the export takes it: a direction code and a duration in ms for each axis, plus a
// name for the transcript.
struct GuidePulse {
    const char* name;
    uint32_t ra_dir, dec_dir, ra_ms, dec_ms;
};

std::string pulse_call(const char* export_name, const GuidePulse& p) {
    return std::string(export_name) + "(" + std::to_string(p.ra_dir) + ", " + std::to_string(p.dec_dir) + ", " +
           std::to_string(p.ra_ms) + ", " + std::to_string(p.dec_ms) + ") [" + p.name + "]";
}

// Waits, keeping the message loop alive, until no pulse runs or the time limit has passed.
bool wait_pulse_end(DriverLibrary& d, unsigned limit_ms) {
    // Polls IsPulseGuiding every 5 ms. A driver error returns false, as does reaching limit_ms
    // while the pulse still runs.
    const LARGE_INTEGER start = counter_now();
    while (elapsed_ms(start) < limit_ms) {
        bool guiding = true;
        if (guarded([&] { guiding = d.IsPulseGuidingDevice_DLL(); })) return false;
        if (!guiding) return true;
        run_message_loop_for(5);
    }
    return false;
}

// One asynchronous pulse as an autoguider sends it; prints the result and IsPulseGuiding before,
// just after the call and once the pulse is over.
// Returns how long the call took, ms.
double async_pulse(DriverLibrary& d, const GuidePulse& p, bool expected, Transcript& out) {
    bool before = false, result = false, during = false;
    // before must read false: no pulse may be running before this one is sent.
    guarded([&] { before = d.IsPulseGuidingDevice_DLL(); });
    const LARGE_INTEGER start = counter_now();
    const auto failure = guarded([&] { result = d.PulseGuideAscomDevice_DLL(p.ra_dir, p.dec_dir, p.ra_ms, p.dec_ms); });
    const double call_ms = elapsed_ms(start);
    guarded([&] { during = d.IsPulseGuidingDevice_DLL(); });
    if (failure) out.line(pulse_call("PulseGuideAscomDevice_DLL", p) + " -> erreur du pilote : " + failure->message);
    out.line(pulse_call("PulseGuideAscomDevice_DLL", p) + " -> " + (result ? "vrai" : "faux") + " en " +
             ms_text(call_ms) + " ; IsPulseGuidingDevice_DLL avant : " + yes_no(before) + ", après l'appel : " +
             yes_no(during));
    // Only the low 16 bits of each duration set the wait, plus 3000 ms of margin. Example: the
    // west pulse, 400 and 0, waits up to 3400 ms.
    const unsigned longest = std::max(p.ra_ms & 0xFFFFu, p.dec_ms & 0xFFFFu);
    const bool ended = wait_pulse_end(d, longest + 3000);
    out.line("  fin de l'impulsion " + ms_text(elapsed_ms(start)) + " après l'appel ; IsPulseGuidingDevice_DLL : " +
             yes_no(!ended));
    // An accepted pulse must still be running just after the call. A refused one, with expected
    // false, must not run at all. The call time is returned even on failure, for the silent-line
    // limit.
    const bool ok = !failure && result == expected && !before && during == expected && ended;
    out.check(ok, std::string("impulsion ") + p.name + (expected ? "" : " refusée"));
    return call_ms;
}

// Creates a marker file and waits for the test's answer file (the test changes the simulated
// line in between).
bool handshake(const std::string& folder, const std::string& request, const std::string& answer) {
    // The request file is created empty, and neither file is deleted here.
    const std::wstring request_path = std::wstring(folder.begin(), folder.end()) + L"\\" +
                                      std::wstring(request.begin(), request.end());
    const std::wstring answer_path = std::wstring(folder.begin(), folder.end()) + L"\\" +
                                     std::wstring(answer.begin(), answer.end());
    HANDLE file = CreateFileW(request_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    // 200 tries with 25 ms of messages each: about 5 s for the test to answer.
    for (int i = 0; i < 200; ++i) {
        if (GetFileAttributesW(answer_path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        run_message_loop_for(25);
    }
    return false;
}

// What an autoguider does for a while: pulses in the four directions (--guide-rounds times, one
// every --guide-every-ms, the host polling in between), a pulse on both axes, a synchronous
// pulse. With --guide-line FOLDER, the line is then taken away (a pulse must fail within
// --guide-silent-limit-ms) and given back (the next pulse works).
void guiding_steps(DriverLibrary& d, const Options& o, Transcript& out) {
    const int rounds = std::stoi(o.value("--guide-rounds", "2"));
    const unsigned every = static_cast<unsigned>(std::stoi(o.value("--guide-every-ms", "1500")));
    // Durations 400 and 300 ms on the RA axis, 250 and 200 ms on DEC. The names only label the
    // transcript.
    const GuidePulse directions[] = {
        {"ouest", 1, 0, 400, 0}, {"est", 0, 0, 300, 0}, {"nord", 0, 1, 0, 250}, {"sud", 0, 0, 0, 200}};
    for (int round = 0; round < rounds; ++round) {
        for (const GuidePulse& p : directions) {
            const LARGE_INTEGER start = counter_now();
            async_pulse(d, p, true, out);
            int32_t polled = 0;
            const auto failure = guarded([&] { polled = d.CheckCodeursCodeursDevice_DLL(); });
            // The host keeps polling between pulses; a zero result or a driver error fails this
            // check.
            out.check(!failure && polled != 0, "lecture de position entre deux impulsions");
            const double spent = elapsed_ms(start);
            // Pads each pulse's slot to --guide-every-ms. A pulse that took 520 ms of 1500 is
            // followed by 980 ms of messages, and one that overruns starts the next pulse at once.
            if (spent < every) run_message_loop_for(static_cast<unsigned>(every - spent));
        }
    }
    async_pulse(d, GuidePulse{"deux axes", 1, 1, 350, 150}, true, out);

    const GuidePulse sync{"synchrone", 0, 1, 300, 120};
    bool result = false;
    const LARGE_INTEGER start = counter_now();
    // The synchronous call must last at least its 300 ms RA duration and leave IsPulseGuiding
    // false when it returns.
    const auto failure = guarded([&] { result = d.PulseGuideDevice_DLL(sync.ra_dir, sync.dec_dir, sync.ra_ms, sync.dec_ms); });
    const double call_ms = elapsed_ms(start);
    // after starts true, so a failed read cannot pass for a finished pulse.
    bool after = true;
    guarded([&] { after = d.IsPulseGuidingDevice_DLL(); });
    if (failure) out.line(pulse_call("PulseGuideDevice_DLL", sync) + " -> erreur du pilote : " + failure->message);
    out.line(pulse_call("PulseGuideDevice_DLL", sync) + " -> " + (result ? "vrai" : "faux") + ", retour après " +
             ms_text(call_ms) + " ; IsPulseGuidingDevice_DLL : " + yes_no(after));
    out.check(!failure && result && call_ms >= 300 && !after, "impulsion synchrone terminée au retour");

    const std::string folder = o.value("--guide-line", "");
    if (folder.empty()) return;
    const double limit = std::stod(o.value("--guide-silent-limit-ms", "1000"));
    // The test cuts the line between the marker and its answer file. The next pulse must then be
    // refused within --guide-silent-limit-ms.
    out.check(handshake(folder, "silence.request", "silence.done"), "ligne coupée par le test");
    const double silent_ms = async_pulse(d, GuidePulse{"ligne muette", 1, 0, 300, 0}, false, out);
    out.check(silent_ms <= limit, "échec rendu en " + ms_text(silent_ms) + " (limite " + ms_text(limit) + ")");
    out.check(handshake(folder, "answer.request", "answer.done"), "ligne rendue par le test");
    // With the line back, a pulse must be accepted again.
    async_pulse(d, GuidePulse{"ligne revenue", 1, 0, 300, 0}, true, out);
}

// A whole session: connect (answering the windows like a person), optionally move, guide, drive
// the console (--console FOLDER, where its PEC files go), calibrate and close. --expect tells the
// outcome the test wants: connected, refused or error.
int session(DriverLibrary& d, const Options& o, Transcript& out) {
    PersonScript script;
    const std::string side = o.value("--side", "");
    // Any other --side value leaves pier_side as PersonScript sets it.
    if (side == "ouest") script.pier_side = L" Non retourné";
    if (side == "est") script.pier_side = L" Retourné";
    script.cancel_search = o.flag("--cancel-search");
    script.pause_ms = std::stoi(o.value("--pause-ms", "0"));
    script.box_picture = o.value("--box-picture", "");
    Person person(script);

    unsigned char record[6 * sizeof(void*)] = {};
    // The identity record is read first, as a host does, and is not used.
    guarded([&] { d.ReturnDLLinfos(record); });
    const double latitude = std::stod(o.value("--lat", "0.8"));
    const double longitude = std::stod(o.value("--lon", "-0.1"));
    int32_t period = 0;
    int32_t connected = 0;
    const auto failure = guarded([&] { connected = d.InitCodeursDevice_DLL(&period, 4242, latitude, longitude); });
    run_message_loop_for(300);
    print_events(person, out);
    // A driver error overrides connected or refused as the outcome.
    std::string outcome = connected ? "connected" : "refused";
    if (failure) {
        outcome = "error";
        out.line("InitCodeursDevice_DLL -> erreur du pilote : " + failure->message);
    } else {
        out.line("InitCodeursDevice_DLL -> " + std::to_string(connected) + ", période de lecture " + std::to_string(period) +
                 " ms");
    }
    // The outcome must equal --expect, default connected, so a refusal or error passes when the
    // test asks for it.
    out.check(outcome == o.value("--expect", "connected"), "issue de la connexion : " + outcome);
    HWND console = nullptr;
    // Only a connected driver gets moves, guiding, the console and the polls. The close below runs
    // in every case.
    if (connected) {
        if (o.flag("--moves")) motion_steps(d, out);
        if (o.flag("--guide")) guiding_steps(d, o, out);
        const std::string pec_folder = o.value("--console", "");
        // console stays nullptr without --console, and console_after_close then receives that
        // null.
        if (!pec_folder.empty()) console = console_steps(d, person, std::wstring(pec_folder.begin(), pec_folder.end()), out);
        tracking_polls(d, o, out);
        // After a line failure the test wanted, the controller is gone: only the close follows.
        if (o.value("--expect-failure", "").empty())
            out.check(step(out, "CalibrateCodeursDevice_DLL(1.0, 0.5)",
                           [&] { return d.CalibrateCodeursDevice_DLL(1.0, 0.5) != 0; }),
                      "calibration");
    }
    out.check(step(out, "CloseCodeursDevice_DLL", [&] { return d.CloseCodeursDevice_DLL(); }), "fermeture");
    console_after_close(console, out);
    print_events(person, out);
    return out.failures() == 0 ? 0 : 1;
}

// The settings key as stored: each value's type and bytes, by name.
using RegistrySnapshot = std::map<std::wstring, std::pair<DWORD, std::vector<unsigned char>>>;

// A missing key gives an empty map. Enumeration stops at the first index RegEnumValueW does not
// answer with success. The buffers hold names up to 255 characters and data up to 2048 bytes.
RegistrySnapshot registry_snapshot() {
    RegistrySnapshot values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VEXAII", 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_size = 256;
        DWORD type = 0;
        unsigned char data[2048];
        DWORD data_size = sizeof data;
        if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
        values[name] = {type, std::vector<unsigned char>(data, data + data_size)};
    }
    RegCloseKey(key);
    return values;
}

// RRF_RT_REG_DWORD makes a value of any other type read as absent.
std::optional<uint32_t> registry_dword(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\VEXAII", name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<double> registry_double(const wchar_t* name) {
    double value = 0;
    DWORD size = sizeof value;
    // Only a binary value of exactly 8 bytes is read as a double; any other size gives nullopt.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\VEXAII", name, RRF_RT_REG_BINARY, nullptr, &value, &size) != ERROR_SUCCESS ||
        size != sizeof value)
        return std::nullopt;
    return value;
}

std::wstring ini_path() {
    wchar_t documents[MAX_PATH] = {};
    // The user's Documents folder; a backslash is added unless one is already there.
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents);
    std::wstring path = documents;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path + L"VEXAII\\vexaII.ini";
}

std::string ini_text() {
    // A missing file yields an empty text, which the before-and-after comparison in config can
    // still use.
    std::ifstream file(std::filesystem::path(ini_path()), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value of a key of the ini file (section and key as written by the driver), or "(absent)".
std::string ini_value(const std::string& section, const std::string& key) {
    std::istringstream lines(ini_text());
    std::string line;
    bool in_section = false;
    while (std::getline(lines, line)) {
        // Strips the CR of CRLF lines so keys and values compare without it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Each header line switches the section on or off; only the exact [section] turns it
            // on.
            in_section = line == "[" + section + "]";
        } else if (in_section && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "(absent)";
}

// The tolerance is 1e-12 times |expected|, or 1e-12 absolute below 1, and an absent value never
// matches. Example: 12.34 allows a difference of 1.234e-11.
bool close_to(std::optional<double> v, double expected) { return v && std::fabs(*v - expected) <= 1e-12 * std::max(1.0, std::fabs(expected)); }

std::string shown(std::optional<double> v) { return v ? std::to_string(*v) : std::string("(absente)"); }

using Action = DialogAction;

// Every page in turn, then again with the other mount type, each left on screen for a while.
// The second time, the groups that options show are shown too (the flip warning, the backlash
// parameters, the PEC terms) and the calculator shows the speeds of the default wheels.
// The pages of the German mount are pictured for the user guide (the firmware page has its own
// pictures, with a file loaded).
constexpr const wchar_t* kGuidePictures[9] = {L"config-parametres", L"config-pointage", L"config-aide",
                                              L"config-calcul",     L"",                L"config-coordonnees",
                                              L"config-jeux",       L"config-king-pec", L"config-port-com"};
// The first pass shows the fork mount and the second the German one. Page 0 is shown before each
// mount pick. Only the second pass names pictures in its waits, and page 4's name is empty. Each
// wait lasts pause_ms, and config passes at least 300.
std::vector<Action> tour(int pause_ms) {
    std::vector<Action> actions;
    for (const bool german : {false, true}) {
        actions.push_back({Action::Kind::Page, {}, {}, 0});
        actions.push_back({Action::Kind::Pick, L"RadioGroupTypeMonture", german ? L"« Allemande »" : L"à fourche", 0});
        for (int page = 0; page < 9; ++page) {
            actions.push_back({Action::Kind::Page, {}, {}, page});
            // Page options are turned on only in the German pass, before that page's wait.
            if (german && page == 1) actions.push_back({Action::Kind::Pick, L"RadioGroup_retournement", L"Oui", 0});
            if (german && page == 3) actions.push_back({Action::Kind::Click, L"ButtonEvaluer", {}, 0});
            if (german && page == 6) actions.push_back({Action::Kind::Click, L"CheckBoxActivateBacklash", {}, 0});
            if (german && page == 7) actions.push_back({Action::Kind::Click, L"CheckBoxActivatePEC", {}, 0});
            actions.push_back({Action::Kind::Wait, {}, german ? kGuidePictures[page] : L"", pause_ms});
        }
    }
    // Closes the panel with Button2, the button bad_value uses as Cancel.
    actions.push_back({Action::Kind::Click, L"Button2", {}, 0});
    return actions;
}

// A user's first setup: a German mount, its critical angles, a backlash, the site.
std::vector<Action> first_setup() {
    // Longitude 6°15'30.00" with CheckBoxEast ticked. Button1 at the end confirms, and config then
    // checks each stored value.
    return {
        {Action::Kind::Pick, L"RadioGroupTypeMonture", L"« Allemande »", 0},
        {Action::Kind::Type, L"Edit_V_Corr_P_AD", L"12.34", 0},
        {Action::Kind::Page, {}, {}, 1},
        {Action::Kind::Type, L"SpinEdit_Angle_horaire_critique_Ouest", L"120", 0},
        {Action::Kind::Type, L"SpinEdit_Angle_horaire_critique_Est", L"-90", 0},
        {Action::Kind::Page, {}, {}, 6},
        {Action::Kind::Click, L"CheckBoxActivateBacklash", {}, 0},
        {Action::Kind::Type, L"NbreEditBacklash", L"7.5", 0},
        {Action::Kind::Select, L"ComboBoxPauseBacklash", {}, 3},
        {Action::Kind::Page, {}, {}, 5},
        {Action::Kind::Type, L"NbreEditLongDeg", L"6", 0},
        {Action::Kind::Type, L"NbreEditLongMin", L"15", 0},
        {Action::Kind::Type, L"NbreEditLongSec", L"30", 0},
        {Action::Kind::Type, L"NbreEditLongSec100", L"0", 0},
        {Action::Kind::Click, L"CheckBoxEast", {}, 0},
        {Action::Kind::Click, L"Button1", {}, 0},
    };
}

// A slip of the finger on the site page, OK, the error read, then Cancel.
std::vector<Action> bad_value() {
    // "7O" holds a letter O where a number belongs. After Button1 and Cancel, config requires the
    // registry and ini file to be unchanged.
    return {
        {Action::Kind::Pick, L"RadioGroupTypeMonture", L"« Allemande »", 0},
        {Action::Kind::Page, {}, {}, 5},
        {Action::Kind::Type, L"NbreEditLongMin", L"7O", 0},
        {Action::Kind::Page, {}, {}, 0},
        {Action::Kind::Click, L"Button1", {}, 0},
        {Action::Kind::Wait, {}, {}, 500},
        {Action::Kind::Click, L"Button2", {}, 0},
    };
}

// The configuration panel, opened and answered by the person: --tour, --change or --bad-value.
int config(DriverLibrary& d, const Options& o, Transcript& out) {
    PersonScript script;
    script.pause_ms = std::stoi(o.value("--pause-ms", "0"));
    const bool change = o.flag("--change");
    const bool bad = o.flag("--bad-value");
    // --change wins over --bad-value; with neither flag the tour runs.
    if (change) script.config_actions = first_setup();
    else if (bad) script.config_actions = bad_value();
    else script.config_actions = tour(std::max(script.pause_ms, 300));
    // Snapshots taken before the panel opens, for the unchanged checks of --bad-value.
    const RegistrySnapshot before = registry_snapshot();
    const std::string ini_before = ini_text();
    Person person(script);
    const auto failure = guarded([&] { d.Init_telescope_Panel_DLL(0, 0, 0); });
    // 300 ms of messages after the panel call, then the person's events.
    run_message_loop_for(300);
    print_events(person, out);
    out.check(!failure, "Init_telescope_Panel_DLL sans erreur");
    if (change) {
        constexpr double kPi = 3.14159265358979323846;
        // Expected longitude from the typed 6°15'30.00": ((0/100+30)/60+15)/60+6 = 6.2583°, that
        // is 0.10923 rad, negated because the east box was ticked.
        const double longitude = -(((0.0 / 100 + 30) / 60 + 15) / 60 + 6) / 180 * kPi;
        out.check(registry_dword(L"Monture_Allemande") == 1u, "registre : Monture_Allemande = 1");
        out.check(ini_value("Pointage", "Monture_Allemande") == "1", "ini : Monture_Allemande = " + ini_value("Pointage", "Monture_Allemande"));
        // The typed critical angles are expected stored as value·π/720: -90 gives -π/8 and 120
        // gives π/6.
        out.check(close_to(registry_double(L"Angle_Horaire_Critique_Est"), -90 * kPi / 720),
                  "registre : angle horaire critique Est = " + shown(registry_double(L"Angle_Horaire_Critique_Est")));
        out.check(close_to(registry_double(L"Angle_Horaire_Critique_Ouest"), 120 * kPi / 720),
                  "registre : angle horaire critique Ouest = " + shown(registry_double(L"Angle_Horaire_Critique_Ouest")));
        out.check(close_to(registry_double(L"Backlash"), 7.5), "registre : Backlash = " + shown(registry_double(L"Backlash")));
        out.check(ini_value("Parameters", "Backlash") == "7.5", "ini : Backlash = " + ini_value("Parameters", "Backlash"));
        // Pause index 3 is expected as 3000 in the registry and as 3 in the ini file.
        out.check(registry_dword(L"Backlash_Pause") == 3000u, "registre : Backlash_Pause = 3000");
        out.check(ini_value("Parameters", "Backlash_Pause") == "3", "ini : Backlash_Pause = " + ini_value("Parameters", "Backlash_Pause"));
        out.check(close_to(registry_double(L"V_Corr_P_AD"), 12.34), "registre : V_Corr_P_AD = " + shown(registry_double(L"V_Corr_P_AD")));
        out.check(ini_value("Parameters", "V_Corr_P_AD") == "12.34", "ini : V_Corr_P_AD = " + ini_value("Parameters", "V_Corr_P_AD"));
        out.check(close_to(registry_double(L"Longitude"), longitude), "registre : Longitude = " + shown(registry_double(L"Longitude")));
    } else if (bad) {
        out.check(registry_snapshot() == before, "registre inchangé");
        out.check(ini_text() == ini_before, "fichier ini inchangé");
    }
    return out.failures() == 0 ? 0 : 1;
}

}  // namespace

int run_scenario(const std::string& name, const std::vector<std::string>& args, DriverLibrary& driver, Transcript& out) {
    // A zero-length pump before any scenario calls the driver.
    run_message_loop_for(0);
    if (name == "identity") return identity(driver, out);
    if (name == "session") return session(driver, Options{args}, out);
    // --parameters is tested before the plain config branch, so it takes precedence.
    if (name == "config" && Options{args}.flag("--parameters")) return parameters_scenario(driver, args, out);
    if (name == "config") return config(driver, Options{args}, out);
    if (name == "goto") {
        const Options o{args};
        // Defaults: latitude 0.8, longitude -0.1, hour angle -0.6, declination 0.7.
        return single_goto(driver, std::stod(o.value("--lat", "0.8")), std::stod(o.value("--lon", "-0.1")),
                           std::stod(o.value("--ha", "-0.6")), std::stod(o.value("--dec", "0.7")), out);
    }
    if (name == "pointing") {
        const Options o{args};
        if (o.flag("--park-only"))
            return park_only(driver, std::stod(o.value("--lat", "0.8")), std::stod(o.value("--lon", "-0.1")), out);
        if (o.flag("--questions-only"))
            return flip_questions(driver, std::stod(o.value("--lat", "0.8")), std::stod(o.value("--lon", "-0.1")),
                                  std::stoi(o.value("--pause-ms", "0")), out);
        return pointing(driver, std::stod(o.value("--lat", "0.8")), std::stod(o.value("--lon", "-0.1")),
                        std::stoi(o.value("--pause-ms", "0")), out);
    }
    if (name == "soak") return soak(driver, args, out);
    if (name == "firmware") return firmware_upload(driver, args, out);
    out.line("scénario inconnu : " + name);
    // 2 sets an unknown name apart from the 1 of a failed scenario.
    return 2;
}

}  // namespace host
