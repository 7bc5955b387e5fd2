// vexa-alpaca: the VEXA II mount served to ASCOM Alpaca clients.
// vexa-alpaca [--address A] [--port N] [--serial PATH] [--config FILE] [--discovery-port N]
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "alpaca/discovery.h"
#include "alpaca/http_server.h"
#include "alpaca/routes.h"
#include "alpaca/server_settings.h"
#include "alpaca/telescope.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/registry.h"
#else
#include "platform/portable/memory_registry.h"
#endif
#include "service/mount_service.h"

namespace {

// Defaults used when an option is not given; a later repeat of an option overrides an earlier one.
struct Options {
    std::string address = "127.0.0.1";
    int port = 11111;  // the protocol's customary port; 0: any free port
    std::optional<std::string> serial;
    std::string config;
    int discovery_port = vexa::alpaca::kDiscoveryPort;  // 0: no discovery
};

constexpr const char* kUsage =
    "Usage : vexa-alpaca [--address A] [--port N] [--serial CHEMIN] [--config FICHIER] [--discovery-port N]\n"
    "  --address A         adresse d'écoute (127.0.0.1 par défaut : cet ordinateur seulement)\n"
    "  --port N            port HTTP (11111 par défaut, 0 : un port libre)\n"
    "  --serial CHEMIN     ligne série de la monture (/dev/ttyUSB0, COM3), gardée dans les réglages\n"
#ifdef _WIN32
    "  --config FICHIER    sans effet sous Windows : les réglages sont ceux du pilote (HKCU\\SOFTWARE\\VEXAII)\n"
#else
    "  --config FICHIER    fichier des réglages\n"
#endif
    "  --discovery-port N  port UDP de la découverte (32227 par défaut, 0 : pas de découverte)\n";

// std::stoi throws on text that is not a number or is out of int range, and used rejects trailing
// characters: "80x" fails, "65536" fails the range check, and " 80" passes because stoi skips
// leading whitespace. port is written only on success.
bool ReadPort(const std::string& text, int& port) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size() || value < 0 || value > 65535) return false;
        port = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Empty with the message printed when the command line is wrong.
std::optional<Options> ReadOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        // Every option other than --help takes a value, so an option in last position is refused
        // whether or not it is known.
        if (i + 1 >= argc) {
            std::cerr << "Option inconnue ou sans valeur : " << a << "\n" << kUsage;
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (a == "--address") {
            o.address = value;
        } else if (a == "--port" || a == "--discovery-port") {
            // One parser serves both port options, with the ternary choosing which field it
            // writes.
            if (!ReadPort(value, a == "--port" ? o.port : o.discovery_port)) {
                std::cerr << "Numéro de port invalide : " << value << "\n";
                return std::nullopt;
            }
        } else if (a == "--serial") {
            o.serial = value;
        } else if (a == "--config") {
            o.config = value;
        } else {
            std::cerr << "Option inconnue : " << a << "\n" << kUsage;
            return std::nullopt;
        }
    }
    // The default is filled in after the loop, so an explicit --config always wins.
    if (o.config.empty()) o.config = vexa::alpaca::DefaultSettingsPath();
    return o;
}

}  // namespace

// Exit codes: 2 for a wrong command line, 1 when the HTTP port cannot be bound, 0 after a signal
// ends Run.
int main(int argc, char** argv) {
    std::optional<Options> options = ReadOptions(argc, argv);
    if (!options) return 2;

#ifdef _WIN32
    // The messages are UTF-8, as the console is told.
    SetConsoleOutputCP(CP_UTF8);
#else
    // Without this, writing to a client that has already closed its socket would end the process
    // with SIGPIPE instead of returning an error to the session.
    std::signal(SIGPIPE, SIG_IGN);
#endif

#ifdef _WIN32
    // The DLL's own registry key: the server and the plug-in share their settings.
    const std::unique_ptr<vexa::platform::Registry> system_registry = vexa::platform::make_system_registry();
    vexa::platform::Registry& registry = *system_registry;
    // Comparing with the default detects a --config the user gave, which Windows ignores; the
    // registry key then replaces it for the startup message.
    if (options->config != vexa::alpaca::DefaultSettingsPath()) {
        std::cerr << "--config est sans effet sous Windows : les réglages sont ceux du pilote (HKCU\\SOFTWARE\\VEXAII).\n";
    }
    options->config = "HKCU\\SOFTWARE\\VEXAII";
#else
    std::error_code ignored;
    const std::filesystem::path config_path(options->config);
    // A failure to create the directories is ignored here; the path is handed to MemoryRegistry as
    // given.
    if (config_path.has_parent_path()) std::filesystem::create_directories(config_path.parent_path(), ignored);
    vexa::platform::MemoryRegistry registry(options->config);
#endif
    vexa::alpaca::ServerSettings settings(registry);
    // Stored before ServiceConfigFor is read, so the service starts with the serial line from the
    // command line.
    if (options->serial) settings.SetSerialPath(*options->serial);

    vexa::service::MountService service(settings.ServiceConfigFor(), registry);
    vexa::alpaca::Telescope telescope(service, settings);
    vexa::alpaca::Routes routes(telescope, settings, service);
    vexa::alpaca::HttpLimits limits;
    limits.max_body_bytes = vexa::alpaca::kMaxRequestBytes;
    // The handler captures routes by reference. This holds because server is declared after
    // routes, so it is destroyed first, and its destructor joins every session thread.
    vexa::alpaca::HttpServer server([&routes](const vexa::alpaca::HttpRequest& r) { return routes.Handle(r); }, limits);
    int port = 0;
    try {
        // Bind runs before discovery is created, so the port announced is the one actually bound,
        // including when --port 0 was given.
        port = server.Bind(options->address, options->port);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<vexa::alpaca::Discovery> discovery;
    if (options->discovery_port != 0) {
        try {
            // Discovery listens on the same address as HTTP. A failure here is only reported, and
            // the server runs without it.
            discovery = std::make_unique<vexa::alpaca::Discovery>(options->address,
                                                                  static_cast<uint16_t>(options->discovery_port), port);
        } catch (const std::exception& e) {
            std::cerr << e.what() << " : le serveur fonctionne sans découverte.\n";
        }
    }

    std::cout << "Serveur Alpaca VEXA II à l'écoute sur http://" << options->address << ":" << port << "/ (réglages : "
              << options->config << ")" << std::endl;
    server.Run();
    std::cout << "Arrêt du serveur Alpaca VEXA II." << std::endl;
    return 0;
}
