// vexa-host: a stand-in for the host program. Loads the driver, resolves its exports, and runs a
// scripted scenario on its main thread, printing a plain transcript.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver_library.h"
#include "scenarios.h"
#include "transcript.h"
#include "utf8.h"

// Takes the driver path, the scenario name and then the scenario's options. Exit codes: 2 for
// usage, 3 when loading fails or a std::exception escapes, otherwise the scenario's own code.
int wmain(int argc, wchar_t** argv) {
    host::Transcript out;
    if (argc < 3) {
        out.line("usage : vexa-host.exe <chemin du pilote> <scénario> [arguments]");
        out.line("scénarios : identity ; session [--expect connected|refused|error] [--side est|ouest]");
        out.line("            [--cancel-search] [--moves] [--pause-ms MS] [--lat RAD] [--lon RAD]");
        out.line("            [--polls N] [--interval-ms MS] [--hold-arcsec X] [--expect-failure TEXTE]");
        out.line("            [--box-picture NOM] (aussi pour firmware : la 1re boîte de message photographiée)");
        out.line("            config [--tour | --change | --bad-value] [--pause-ms MS]");
        out.line("            config --parameters write|check --file CHEMIN [--pause-ms MS]");
        out.line("            goto [--lat RAD] [--lon RAD] [--ha RAD] [--dec RAD]");
        out.line("            pointing [--lat RAD] [--lon RAD] [--pause-ms MS] [--questions-only | --park-only]");
        out.line("            ; soak [--minutes M]");
        return 2;
    }
    const auto narrow = [](const wchar_t* w) { return host::utf8(w); };
    std::vector<std::string> args;
    // Options start at argv[3]; the driver path and scenario name are not part of args.
    for (int i = 3; i < argc; ++i) args.push_back(narrow(argv[i]));
    try {
        // The DLL stays loaded for the whole scenario and is unloaded when the try block is left,
        // after the result line.
        host::DriverLibrary driver(argv[1]);
        out.line("Pilote chargé : " + narrow(argv[1]));
        const int code = host::run_scenario(narrow(argv[2]), args, driver, out);
        out.line(code == 0 ? "Scénario réussi" : "Scénario en échec");
        return code;
    } catch (const std::exception& e) {
        out.line(std::string("ERREUR : ") + e.what());
        return 3;
    }
}
