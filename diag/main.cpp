// vexa-diag: reads a VEXA II controller on a serial port without the host and prints what
// support needs: firmware versions, device status, encoder counts, both parameter blocks with
// their units, the controller's PEC state (and its table on request), then one verdict. It never
// sends a command that changes the controller.
#include <cstdio>
#include <string>
#include <vector>

#include "controller_report.h"
#include "frame/log.h"
#include "base/text.h"
#include "link/own_link.h"
#include "platform/clock.h"
#include "platform/ui_thread.h"
#include "port_open.h"
#include "port_scan.h"
#include "report_format.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using vexa::diag::Verdict;

// Printed to stdout for --help and to stderr, with the usage exit code, whenever parse rejects the
// command line.
const char* const kUsage =
    "usage : vexa-diag PORT [--pec-table] [--json] [--watch [--count N]]\n"
    "        vexa-diag --list | --scan | --help\n"
    "  PORT         COM3 (Windows) ou /dev/ttyUSB0 (Linux)\n"
    "  --pec-table  ajoute la table PEC du contrôleur\n"
    "  --json       même rapport en JSON\n"
    "  --watch      relit les codeurs et les vitesses chaque seconde (Ctrl+C pour arrêter) ; une\n"
    "               coupure de la ligne est comptée et son retour signalé, la lecture continue\n"
    "  --count N    avec --watch seulement : s'arrête après N relevés\n"
    "  --list       liste les ports série de cette machine\n"
    "  --scan       cherche le contrôleur sur chacun de ces ports\n"
    "  --help       cette aide\n"
    "Chaque valeur est lue deux fois et comparée ; le rapport finit par une ligne « Verdict : … ».\n"
    "Codes de sortie :\n"
    "  0  tout va bien\n"
    "  1  ligne de commande incorrecte\n"
    "  2  port inutilisable (absent, occupé par un autre programme, réglages refusés)\n"
    "  3  pas de réponse (d'un device ou des deux ; le rapport montre celui qui répond)\n"
    "  4  micrologiciel trop ancien (VEXA II 2.7.1 ou plus récent attendu)\n"
    "  5  réponses corrompues : câble ou parasites (ne reprogrammez pas le contrôleur)\n"
    "--scan sort avec 0 quand un contrôleur a répondu, 3 sinon.\n";

struct Options {
    std::string port;
    bool pec_table = false, json = false, watch = false, list = false, scan = false, help = false;
    // Parse accepts only N >= 1, so -1 stays a sentinel meaning no limit and also tells parse that
    // --count was never given.
    long count = -1;  // --watch forever
};

// Returns false on an unknown option, a second port name, or a --count with no value after it. A
// trailing "--count" fails the first test, starts with '-', and falls to the last branch. E.g.
// "COM3 --watch --count 5" gives port COM3, watch on, count 5.
bool parse(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--pec-table") {
            o.pec_table = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--scan") {
            o.scan = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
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
    // --help is checked before the other rules, so "--help --scan COM3" is accepted and only
    // prints the usage.
    if (o.help) return true;
    if (o.count >= 0 && !o.watch) return false;  // --count means nothing without --watch
    // --list and --scan take no port, no --watch and not each other; e.g. "--list COM3" and
    // "--list --scan" both fail.
    if (o.list || o.scan) return o.port.empty() && !o.watch && !(o.list && o.scan);
    return !o.port.empty();
}

// The flush after each write makes every watch line appear at once, even when stdout is a pipe.
void print(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
}

// Problems go to stderr so stdout holds only the report, which keeps the --json output parseable.
void print_problems(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(stderr, "vexa-diag : %s\n", line.c_str());
}

int list_ports() {
    const auto ports = vexa::diag::ListPorts();
    if (ports.empty()) print("Aucun port série sur cette machine.\n");
    for (const std::string& p : ports) print(p + "\n");
    return 0;
}

// A port counts as found when any of its devices answered. The empty-port notice prints before the
// verdict, and print("") writes nothing when ports exist.
int scan_ports() {
    const auto ports = vexa::diag::ListPorts();
    bool found = false;
    for (const vexa::diag::PortScan& s : vexa::diag::ScanPorts(ports)) {
        print(s.port + " : " + s.finding + "\n");
        found = found || s.controller;
    }
    const Verdict v = found ? Verdict::AllGood : Verdict::NoAnswer;
    print(ports.empty() ? "Aucun port série sur cette machine.\n" : "");
    print(found ? "Verdict : contrôleur trouvé\n" : vexa::diag::VerdictLine(v));
    return vexa::diag::VerdictExitCode(v);
}

// The watch: one sample a second; a failed sample is counted and printed, and the first good one
// after it says how long the line was lost.
Verdict watch(vexa::link::Link& link, vexa::platform::Clock& clock, const Options& o) {
    // Every printed time is measured from this start, so the first sample reads close to 0.0 s.
    const double start = clock.seconds();
    Verdict worst = Verdict::AllGood;
    long failures = 0;
    // lost_at is negative while the line is up. It takes the time of the first failure in a run
    // and is cleared by the next good sample; failures at 3.0 s and 4.0 s followed by a good
    // sample at 5.0 s report "après 2.0 s".
    double lost_at = -1;
    long n = 0;
    // A negative count loops until the process is interrupted. With --count N, N samples are taken
    // with N-1 pauses, because the first sample has no pause before it.
    for (; o.count < 0 || n < o.count; ++n) {
        if (n > 0) clock.sleep_ms(1000);
        const vexa::diag::Sample s = vexa::diag::ReadSample(link);
        const double seconds = clock.seconds() - start;
        if (!s.problem.empty()) {
            ++failures;
            // The watch returns the worst verdict of all its failed samples, not the last one.
            worst = vexa::diag::Worse(worst, s.verdict);
            if (lost_at < 0) lost_at = seconds;
        } else if (lost_at >= 0) {
            const std::string back = vexa::text::format("ligne revenue après %s s sans réponse valable",
                                                        vexa::text::fixed(seconds - lost_at, 1));
            // The recovery event is printed before the line of the good sample that ended the
            // outage.
            print(o.json ? "{\"seconds\": " + vexa::text::fixed(seconds, 1) + ", \"event\": \"" + back + "\"}\n"
                         : vexa::text::fixed(seconds, 1) + " s  " + back + "\n");
            lost_at = -1;
        }
        print(o.json ? vexa::diag::FormatSampleJson(s, seconds) : vexa::diag::FormatSampleText(s, seconds));
    }
    // After the loop, n equals the number of samples taken, so the summary counts them and their
    // failures.
    const std::string summary = vexa::text::format("%d relevés, %d en échec", static_cast<int>(n), static_cast<int>(failures));
    print(o.json ? vexa::text::format("{\"samples\": %d, \"failures\": %d, \"verdict\": \"%s\"}\n", static_cast<int>(n),
                                      static_cast<int>(failures), vexa::diag::VerdictText(worst))
                 : summary + "\n");
    return worst;
}

int run(const Options& o) {
    if (o.list) return list_ports();
    if (o.scan) return scan_ports();
    // The clock and pump are declared before the log and link that receive them, so they are
    // destroyed after both.
    const auto clock = vexa::platform::make_system_clock();
    const auto pump = vexa::platform::make_system_message_pump();
    // No documents folder: the tool writes no log file.
    vexa::Log log(*clock, *pump, "");
    vexa::link::LinkSettings settings;
    // Allows one second per read, against the 300 ms used by --scan, because here every value is
    // read in full.
    settings.ReadTimeoutMs = 1000;
    // Both queues cleared before each request: the version's closing carriage return, left
    // unread, must not be taken for the next reply's status byte.
    settings.UsePurgeComm = true;
    vexa::link::OwnLink own(vexa::diag::OpenPort(o.port), log, *clock, settings);

    // The full report is read and printed before --watch begins, with its problems on stderr ahead
    // of it.
    const vexa::diag::ControllerReport report = vexa::diag::ReadReport(own.link(), o.port, o.pec_table);
    print_problems(report.problems());
    print(o.json ? vexa::diag::FormatJson(report, o.port) : vexa::diag::FormatText(report, o.port));
    Verdict verdict = report.verdict;
    if (o.watch) {
        // The exit code reflects the worse of the report and the watch. In JSON no verdict line is
        // added, since the watch summary object carries the verdict.
        verdict = vexa::diag::Worse(verdict, watch(own.link(), *clock, o));
        if (!o.json) print(vexa::diag::VerdictLine(verdict));
    }
    return vexa::diag::VerdictExitCode(verdict);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Switches the console to UTF-8 so the accented French text prints correctly on Windows.
    SetConsoleOutputCP(CP_UTF8);
#endif
    Options o;
    // The program name in argv[0] is skipped.
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), o)) {
        std::fputs(kUsage, stderr);
        return vexa::diag::kExitUsage;
    }
    if (o.help) {
        print(kUsage);
        return 0;
    }
    // A DiagFailure carries its own message and exit code, such as an unusable port. Any other
    // exception is printed and exits as if nothing answered.
    try {
        return run(o);
    } catch (const vexa::diag::DiagFailure& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return e.exit_code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexa-diag : erreur : %s\n", e.what());
        return vexa::diag::VerdictExitCode(Verdict::NoAnswer);
    }
}
