#include "alpaca/routes.h"

#include <string>

#include <nlohmann/json.hpp>

#include "alpaca/protocol.h"
#include "alpaca/setup_page.h"

namespace vexa::alpaca {

namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";

Parameters QueryOf(const httplib::Request& request) {
    Parameters p;
    for (const auto& [name, value] : request.params) p.Add(name, value);
    return p;
}

}  // namespace

Routes::Routes(Telescope& telescope, ServerSettings& settings, service::MountService& service)
    : telescope_(telescope), settings_(settings), service_(service) {}

void Routes::Install(httplib::Server& server) {
    server.set_payload_max_length(kMaxRequestBytes);
    server.Get(R"(/api/v1/([a-z]+)/([0-9]+)/([a-z]+))",
               [this](const httplib::Request& q, httplib::Response& r) { Device(q, r, false); });
    server.Put(R"(/api/v1/([a-z]+)/([0-9]+)/([a-z]+))",
               [this](const httplib::Request& q, httplib::Response& r) { Device(q, r, true); });
    server.Get(R"(/management/(apiversions|v1/description|v1/configureddevices))",
               [this](const httplib::Request& q, httplib::Response& r) { Management(q, r); });
    server.Get("/setup", [this](const httplib::Request& q, httplib::Response& r) { SetupPage(q, r); });
    server.Get("/setup/v1/telescope/0/setup", [this](const httplib::Request& q, httplib::Response& r) { SetupPage(q, r); });
    server.Post("/setup/v1/telescope/0/setup", [this](const httplib::Request& q, httplib::Response& r) { SaveSetup(q, r); });
    server.set_error_handler([](const httplib::Request& q, httplib::Response& r) {
        // An address of the device API that names no member (wrong case, unknown path) is the
        // protocol's "not understood".
        if (r.status == 404 && q.path.rfind("/api/", 0) == 0) r.status = 400;
        if (r.body.empty()) {
            r.set_content(r.status == 413 ? "Requête trop grande" : "Adresse inconnue de ce serveur Alpaca", kText);
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr e) {
        std::string what = "erreur inconnue";
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
        r.status = 500;
        r.set_content("Erreur interne du serveur : " + what, kText);
    });
}

void Routes::Device(const httplib::Request& request, httplib::Response& response, bool put) {
    const std::string type = request.matches[1], number = request.matches[2], member = request.matches[3];
    if (type != "telescope") {
        response.status = 400;
        response.set_content("Type d'appareil inconnu : " + type, kText);
        return;
    }
    if (number != "0") {
        response.status = 400;
        response.set_content("Appareil inconnu : telescope/" + number + " (seul le numéro 0 existe)", kText);
        return;
    }
    if (!Telescope::Knows(member, put)) {
        response.status = 400;
        response.set_content(std::string("Membre inconnu pour ") + (put ? "PUT" : "GET") + " : " + member, kText);
        return;
    }
    Parameters parameters = put ? Parameters::FromText(request.body) : QueryOf(request);
    const uint32_t client = parameters.ClientTransactionId();
    const uint32_t server = NextTransaction();
    try {
        const MemberResult value = put ? telescope_.Put(member, parameters) : telescope_.Get(member, parameters);
        response.set_content(Reply(client, server, value).dump(), kJson);
    } catch (const BadRequest& e) {
        response.status = 400;
        response.set_content(e.what(), kText);
    } catch (const AlpacaError& e) {
        response.set_content(Reply(client, server, std::nullopt, static_cast<int>(e.number()), e.what()).dump(), kJson);
    } catch (const std::exception& e) {
        response.set_content(Reply(client, server, std::nullopt, static_cast<int>(ErrorNumber::DriverError), e.what()).dump(),
                             kJson);
    }
}

void Routes::Management(const httplib::Request& request, httplib::Response& response) {
    const uint32_t client = QueryOf(request).ClientTransactionId();
    const uint32_t server = NextTransaction();
    const std::string what = request.matches[1];
    json value;
    if (what == "apiversions") {
        value = json::array({1});
    } else if (what == "v1/description") {
        value = {{"ServerName", "Serveur Alpaca VEXA II"},
                 {"Manufacturer", "VEXA II"},
                 {"ManufacturerVersion", VEXA_ALPACA_VERSION},
                 {"Location", "Ordinateur de la monture"}};
    } else {
        std::string id;
        {
            const std::lock_guard lock(telescope_.SettingsLock());
            id = settings_.UniqueId();
        }
        value = json::array({{{"DeviceName", "VEXA II"}, {"DeviceType", "Telescope"}, {"DeviceNumber", 0}, {"UniqueID", id}}});
    }
    response.set_content(Reply(client, server, value).dump(), kJson);
}

void Routes::SetupPage(const httplib::Request& request, httplib::Response& response) {
    SetupForm form;
    {
        const std::lock_guard lock(telescope_.SettingsLock());
        form.serial_path = settings_.SerialPath();
        form.tube_west = settings_.TubeWest();
        form.flips_allowed = settings_.FlipsAllowed();
        form.german = settings_.German();
    }
    const bool saved = request.has_param("enregistre");
    response.set_content(SetupPageHtml(form, saved ? "Réglages enregistrés : ils valent dès la prochaine connexion." : ""),
                         "text/html; charset=utf-8");
}

void Routes::SaveSetup(const httplib::Request& request, httplib::Response& response) {
    const Parameters p = Parameters::FromText(request.body);
    std::string problem;
    const std::optional<SetupForm> form = ReadSetupForm(p, problem);
    if (!form) {
        response.status = 400;
        response.set_content(SetupPageHtml({}, problem), "text/html; charset=utf-8");
        return;
    }
    {
        const std::lock_guard lock(telescope_.SettingsLock());
        settings_.SetSerialPath(form->serial_path);
        settings_.SetTubeWest(form->tube_west);
        settings_.SetFlipsAllowed(form->flips_allowed);
        settings_.SetGerman(form->german);
        // The answers to the core's questions hold at once; the line at the next connection.
        service::ServiceConfig config = service_.Config();
        config.answers = settings_.ServiceConfigFor().answers;
        if (!service_.Snapshot().connected) config.port_path = form->serial_path;
        service_.Configure(config);
    }
    response.set_redirect("/setup/v1/telescope/0/setup?enregistre=1", 303);
}

}  // namespace vexa::alpaca
