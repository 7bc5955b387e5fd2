// vexa-diag: reads a VEXA II controller on a serial port without the host and prints what
// support needs: firmware versions, device status, encoder counts, both parameter blocks with
// their units, the controller's PEC state (and its table on request). It never sends a command
// that changes the controller.
#include <cstdio>
#include <string>
#include <vector>

#include "controller_report.h"
#include "frame/text.h"
#include "frame/log.h"
#include "platform/clock.h"
#include "platform/ui_thread.h"
#include "port_open.h"
#include "report_format.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr int kExitUsage = 1;

const char* const kUsage =
    "usage : vexa-diag PORT [--pec-table] [--json] [--watch [--count N]]\n"
    "  PORT         COM3 (Windows) ou /dev/ttyUSB0 (Linux)\n"
    "  --pec-table  ajoute la table PEC du contrôleur\n"
    "  --json       même rapport en JSON\n"
    "  --watch      relit les codeurs et les vitesses chaque seconde (Ctrl+C pour arrêter)\n"
    "  --count N    avec --watch : s'arrête après N relevés\n";

struct Options {
    std::string port;
    bool pec_table = false, json = false, watch = false;
    long count = -1;  // --watch forever
};

bool parse(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--pec-table") {
            o.pec_table = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (a == "--count" && i + 1 < args.size()) {
            const auto n = vexa::text::parse_int(args[++i]);
            if (!n || *n < 1) return false;
            o.count = static_cast<long>(*n);
        } else if (!a.empty() && a[0] != '-' && o.port.empty()) {
            o.port = a;
        } else {
            return false;
        }
    }
    return !o.port.empty();
}

void print(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
}

int run(const Options& o) {
    const auto clock = vexa::platform::make_system_clock();
    const auto pump = vexa::platform::make_system_message_pump();
    // No documents folder: the tool writes no log file.
    vexa::Log log(*clock, *pump, "");
    vexa::link::LinkSettings settings;
    settings.ReadTimeoutMs = 1000;
    // Both queues cleared before each request: the version's closing carriage return, left
    // unread, must not be taken for the next reply's status byte.
    settings.UsePurgeComm = true;
    vexa::link::Link link(vexa::diag::OpenPort(o.port), log, *clock, settings);

    vexa::diag::CheckDevices(link, o.port);
    const vexa::diag::ControllerReport report = vexa::diag::ReadReport(link, o.pec_table);
    print(o.json ? vexa::diag::FormatJson(report, o.port) : vexa::diag::FormatText(report, o.port));
    if (!o.watch) return 0;

    const int64_t start = clock->counter();
    for (long n = 0; o.count < 0 || n < o.count; ++n) {
        if (n > 0) clock->sleep_ms(1000);
        const vexa::diag::Sample s = vexa::diag::ReadSample(link);
        const double seconds =
            static_cast<double>(clock->counter() - start) / static_cast<double>(clock->counter_frequency());
        print(o.json ? vexa::diag::FormatSampleJson(s, seconds) : vexa::diag::FormatSampleText(s, seconds));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    Options o;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), o)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    try {
        return run(o);
    } catch (const vexa::diag::DiagFailure& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return e.exit_code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexa-diag : erreur : %s\n", e.what());
        return vexa::diag::kExitNoAnswer;
    }
}
