// Accuracy of guide pulses through the real driver DLL, and the driver's CPU use while connected
// and idle. A Windows program: bench/pulse_bench.sh runs it under Wine against vexa-sim with
// wire timing on and passes the simulator's transcript.
//
// Pulses of 20, 50, 100, 250, 500 and 1000 ms on each axis, one at a time, first with the
// asynchronous export, then with the synchronous one, the host polling the position once a
// second meanwhile. The error of a pulse is taken from the transcript: the time from the end of
// the start frame to the end of the stop frame, minus the requested duration. Then 60 s connected
// and idle, polling once a second: the process CPU time over that span.
//
// Usage: pulse_bench DLL TRANSCRIPT [--repeats N] [--idle-s S] [--no-poll]
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using InitFn = int32_t(__stdcall*)(int32_t*, int32_t, double, double);
using BoolFn = bool(__stdcall*)();
using CheckFn = int32_t(__stdcall*)();
using PulseFn = bool(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t);

struct Driver {
    HMODULE module = nullptr;
    InitFn init = nullptr;
    BoolFn close = nullptr;
    CheckFn check = nullptr;
    PulseFn pulse_async = nullptr;
    PulseFn pulse_sync = nullptr;
    BoolFn is_guiding = nullptr;

    template <class Fn>
    bool resolve(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        if (fn == nullptr) std::fprintf(stderr, "export manquant : %s\n", name);
        return fn != nullptr;
    }
    bool load(const char* path) {
        module = LoadLibraryA(path);
        if (module == nullptr) return false;
        return resolve(init, "InitCodeursDevice_DLL") && resolve(close, "CloseCodeursDevice_DLL") &&
               resolve(check, "CheckCodeursCodeursDevice_DLL") && resolve(pulse_async, "PulseGuideAscomDevice_DLL") &&
               resolve(pulse_sync, "PulseGuideDevice_DLL") && resolve(is_guiding, "IsPulseGuidingDevice_DLL");
    }
};

double now_ms() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / frequency;
}

void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The host's main thread: messages flow, and the position is polled once a second.
class Host {
public:
    Host(Driver& d, bool poll) : d_(d), poll_(poll), last_poll_(now_ms()) {}

    void idle_for(double ms) { idle_until(now_ms() + ms); }
    void idle_until(double end) {
        for (double t = now_ms(); t < end; t = now_ms()) {
            maybe_poll();
            const double wait = std::min(end - t, next_poll() - t);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max(0.0, std::ceil(wait))), QS_ALLINPUT);
            pump_messages();
        }
    }
    // Until no pulse runs (messages flowing, polls going on), at most limit_ms.
    bool wait_pulse_end(double limit_ms) {
        const double end = now_ms() + limit_ms;
        while (now_ms() < end) {
            if (!d_.is_guiding()) return true;
            maybe_poll();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
            pump_messages();
        }
        return false;
    }
    int polls = 0;

private:
    double next_poll() const { return poll_ ? last_poll_ + 1000.0 : 1e300; }
    void maybe_poll() {
        if (!poll_ || now_ms() < next_poll()) return;
        last_poll_ = now_ms();
        d_.check();
        ++polls;
    }

    Driver& d_;
    bool poll_;
    double last_poll_;
};

struct Requested {
    bool sync;
    int axis;
    int ms;
};

struct Measured {
    int device;
    double start_end, stop_end;  // seconds on the simulator's clock
};

// Start (D, Q) and stop (S) frames per device, in order, from the transcript lines
// "<seconds> > <hex bytes> [note]".
std::vector<Measured> pulses_in(const std::string& transcript, double from_seconds) {
    std::ifstream in(transcript);
    std::vector<Measured> out;
    double open[2] = {-1, -1};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        double t = 0;
        std::string mark;
        unsigned address = 0, letter = 0;
        if (!(words >> t >> mark) || mark != ">" || t < from_seconds) continue;
        if (!(words >> std::hex >> address >> letter)) continue;
        std::string rest;
        int more = 0;
        while (words >> rest && rest.size() == 2 && more < 6) ++more;
        if (more != 6 || (address != 0xE0 && address != 0xE1)) continue;  // frames only
        const int device = static_cast<int>(address - 0xE0);
        if (letter == 'D' || letter == 'Q') {
            open[device] = t;
        } else if (letter == 'S' && open[device] >= 0) {
            out.push_back({device, open[device], t});
            open[device] = -1;
        }
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double rank = p * static_cast<double>(v.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(rank));
    const size_t hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
}

double process_cpu_ms() {
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ms = [](FILETIME f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Seconds of the last line of the transcript so far (the simulator's clock).
double transcript_end(const std::string& transcript) {
    std::ifstream in(transcript);
    double last = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        double t = 0;
        if (words >> t) last = t;
    }
    return last;
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv) {
    // The arguments are paths and numbers in plain ASCII.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::string a;
        for (const wchar_t* c = wide_argv[i]; *c != 0; ++c) a.push_back(static_cast<char>(*c));
        arguments.push_back(a);
    }
    std::vector<char*> argv_storage;
    for (std::string& a : arguments) argv_storage.push_back(a.data());
    char** argv = argv_storage.data();
    if (argc < 3) {
        std::fprintf(stderr, "usage: pulse_bench DLL TRANSCRIPT [--repeats N] [--idle-s S] [--no-poll]\n");
        return 2;
    }
    const std::string transcript = argv[2];
    int repeats = 10, idle_s = 60;
    bool poll = true;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc) repeats = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle-s") && i + 1 < argc) idle_s = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-poll")) poll = false;
    }
    Driver d;
    if (!d.load(argv[1])) {
        std::fprintf(stderr, "pilote introuvable : %s\n", argv[1]);
        return 1;
    }
    int32_t period = 0;
    if (d.init(&period, 0, 0.8, -0.1) == 0) {
        std::fprintf(stderr, "pas de connexion à vexa-sim\n");
        return 1;
    }
    Host host(d, poll);
    host.idle_for(500);

    const int durations[] = {20, 50, 100, 250, 500, 1000};
    std::vector<Requested> requested;
    const double from = transcript_end(transcript);
    int failures = 0;
    for (const bool sync : {false, true}) {
        for (const int ms : durations) {
            for (int r = 0; r < repeats; ++r) {
                for (const int axis : {0, 1}) {
                    const uint32_t ra_ms = axis == 0 ? static_cast<uint32_t>(ms) : 0u;
                    const uint32_t dec_ms = axis == 1 ? static_cast<uint32_t>(ms) : 0u;
                    const uint32_t dir = static_cast<uint32_t>(r % 2);
                    const bool ok = sync ? d.pulse_sync(dir, dir, ra_ms, dec_ms) : d.pulse_async(dir, dir, ra_ms, dec_ms);
                    if (!ok || (!sync && !host.wait_pulse_end(ms + 3000.0))) {
                        ++failures;
                        continue;
                    }
                    requested.push_back({sync, axis, ms});
                    // A guider's next pulse comes after its next exposure; here 150 to 290 ms.
                    host.idle_for(150 + 20 * ((r + axis) % 8));
                }
            }
        }
    }
    host.idle_for(300);
    const std::vector<Measured> measured = pulses_in(transcript, from);

    std::printf("pulse_bench: %d pulses per axis, duration and export; wire timing on; host polling %s\n", repeats,
                poll ? "once a second" : "off");
    std::printf("error = (end of stop frame - end of start frame) - duration, ms, from the simulator's transcript\n");
    if (measured.size() != requested.size() || failures != 0) {
        std::printf("MISMATCH: %zu pulses requested, %zu found in the transcript, %d calls failed\n", requested.size(),
                    measured.size(), failures);
    }
    const size_t n = std::min(measured.size(), requested.size());
    std::printf("%-26s %6s %6s %8s %8s %8s %8s %8s\n", "export", "ms", "count", "bias", "median", "p95", "max", "|median|");
    bool goal = true;
    for (const bool sync : {false, true}) {
        std::vector<double> all;
        for (const int ms : durations) {
            std::vector<double> errors, magnitudes;
            for (size_t i = 0; i < n; ++i) {
                if (requested[i].sync != sync || requested[i].ms != ms) continue;
                if (measured[i].device != requested[i].axis) continue;
                const double e = (measured[i].stop_end - measured[i].start_end) * 1000.0 - ms;
                errors.push_back(e);
                magnitudes.push_back(std::fabs(e));
                all.push_back(std::fabs(e));
            }
            double mean = 0;
            for (const double e : errors) mean += e;
            if (!errors.empty()) mean /= static_cast<double>(errors.size());
            std::printf("%-26s %6d %6zu %+8.2f %+8.2f %8.2f %8.2f %8.2f\n",
                        sync ? "PulseGuideDevice_DLL" : "PulseGuideAscomDevice_DLL", ms, errors.size(), mean,
                        percentile(errors, 0.5), percentile(magnitudes, 0.95),
                        magnitudes.empty() ? 0.0 : *std::max_element(magnitudes.begin(), magnitudes.end()),
                        percentile(magnitudes, 0.5));
        }
        const double median = percentile(all, 0.5), p95 = percentile(all, 0.95);
        std::printf("%-26s    all %6zu          |error| median %.2f ms, p95 %.2f ms (goal: 1 ms, 3 ms) %s\n",
                    sync ? "PulseGuideDevice_DLL" : "PulseGuideAscomDevice_DLL", all.size(), median, p95,
                    median <= 1.0 && p95 <= 3.0 ? "met" : "MISSED");
        goal = goal && median <= 1.0 && p95 <= 3.0;
    }

    // Connected and idle, the host polling once a second.
    Host idle_host(d, true);
    const double cpu_start = process_cpu_ms(), wall_start = now_ms();
    idle_host.idle_for(idle_s * 1000.0);
    const double cpu = process_cpu_ms() - cpu_start, wall = now_ms() - wall_start;
    std::printf("idle %d s connected, %d polls: process CPU %.1f ms = %.3f %% of one core (goal: < 0.5 %%) %s\n",
                idle_s, idle_host.polls, cpu, 100.0 * cpu / wall, 100.0 * cpu / wall < 0.5 ? "met" : "MISSED");
    d.close();
    FreeLibrary(d.module);
    return 0;
}
