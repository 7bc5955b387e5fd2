/*
 * Routes each HttpRequest to the Alpaca device API, the management API or the setup page, and
 * turns results and errors into HttpReply values. Device calls for telescope 0 take their
 * parameters from the query of a GET or the body of a PUT, go to Telescope, and come back as Reply
 * JSON with a new server transaction number. Every read or write of ServerSettings happens under
 * the telescope's SettingsLock. SaveSetup also pushes the new answers to the running MountService.
 */
#include "alpaca/routes.h"

#include <regex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "alpaca/protocol.h"
#include "alpaca/setup_page.h"

namespace vexa::alpaca {

namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";

HttpReply Text(int status, std::string text) { return {status, kText, std::move(text), ""}; }
HttpReply Json(const json& body) { return {200, kJson, body.dump(), ""}; }

// regex_match needs the whole path to match, and only lower-case letters are accepted.
// "/api/v1/telescope/0/tracking" gives type "telescope", number "0" and member "tracking", while
// "/api/v1/Telescope/0/tracking" falls through to the final 400.
const std::regex kDevicePath(R"(/api/v1/([a-z]+)/([0-9]+)/([a-z]+))");
const std::regex kManagementPath(R"(/management/(apiversions|v1/description|v1/configureddevices))");
constexpr std::string_view kDeviceSetupPath = "/setup/v1/telescope/0/setup";

}  // namespace

Routes::Routes(Telescope& telescope, ServerSettings& settings, service::MountService& service)
    : telescope_(telescope), settings_(settings), service_(service) {}

HttpReply Routes::Handle(const HttpRequest& request) {
    // A method other than GET, PUT or POST, or a known path requested with the wrong method, falls
    // through to the final answer.
    const bool get = request.method == "GET", put = request.method == "PUT", post = request.method == "POST";
    std::smatch match;
    if ((get || put) && std::regex_match(request.path, match, kDevicePath)) {
        return Device(request, match[1], match[2], match[3]);
    }
    if (get && std::regex_match(request.path, match, kManagementPath)) return Management(request, match[1]);
    if (get && (request.path == "/setup" || request.path == kDeviceSetupPath)) return SetupPage(request);
    if (post && request.path == kDeviceSetupPath) return SaveSetup(request);
    // An address of the device API that names no member (wrong case, unknown path) is the
    // protocol's "not understood".
    return Text(request.path.rfind("/api/", 0) == 0 ? 400 : 404, "Adresse inconnue de ce serveur Alpaca");
}

HttpReply Routes::Device(const HttpRequest& request, const std::string& type, const std::string& number,
                          const std::string& member) {
    const bool put = request.method == "PUT";
    if (type != "telescope") return Text(400, "Type d'appareil inconnu : " + type);
    // The number is compared as text, so "00" is refused even though it is numerically 0.
    if (number != "0") return Text(400, "Appareil inconnu : telescope/" + number + " (seul le numéro 0 existe)");
    if (!Telescope::Knows(member, put)) {
        return Text(400, std::string("Membre inconnu pour ") + (put ? "PUT" : "GET") + " : " + member);
    }
    // These checks come before parameter parsing, so a refused address uses no server transaction
    // number.
    const Parameters parameters = Parameters::FromText(put ? request.body : request.query);
    const uint32_t client = parameters.ClientTransactionId();
    const uint32_t server = NextTransaction();
    // BadRequest and AlpacaError both derive from std::runtime_error, so they must be caught
    // before std::exception. The first gives HTTP 400 with plain text; the other two give HTTP 200
    // JSON carrying an error number, DriverError for any unexpected exception.
    try {
        const MemberResult value = put ? telescope_.Put(member, parameters) : telescope_.Get(member, parameters);
        return Json(Reply(client, server, value));
    } catch (const BadRequest& e) {
        return Text(400, e.what());
    } catch (const AlpacaError& e) {
        return Json(Reply(client, server, std::nullopt, static_cast<int>(e.number()), e.what()));
    } catch (const std::exception& e) {
        return Json(Reply(client, server, std::nullopt, static_cast<int>(ErrorNumber::DriverError), e.what()));
    }
}

HttpReply Routes::Management(const HttpRequest& request, const std::string& what) {
    const uint32_t client = Parameters::FromText(request.query).ClientTransactionId();
    const uint32_t server = NextTransaction();
    json value;
    // what holds the regex group; the final branch serves "v1/configureddevices".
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
    return Json(Reply(client, server, value));
}

HttpReply Routes::SetupPage(const HttpRequest& request) {
    SetupForm form;
    {
        const std::lock_guard lock(telescope_.SettingsLock());
        form.serial_path = settings_.SerialPath();
        form.tube_west = settings_.TubeWest();
        form.flips_allowed = settings_.FlipsAllowed();
        form.german = settings_.German();
    }
    // Only the presence of "enregistre" counts, as added by the redirect in SaveSetup; its value
    // is ignored.
    const bool saved = Parameters::FromText(request.query).Find("enregistre").has_value();
    return {200, kHtml, SetupPageHtml(form, saved ? "Réglages enregistrés : ils valent dès la prochaine connexion." : ""), ""};
}

HttpReply Routes::SaveSetup(const HttpRequest& request) {
    const Parameters p = Parameters::FromText(request.body);
    std::string problem;
    const std::optional<SetupForm> form = ReadSetupForm(p, problem);
    // An invalid form is shown again empty, with the problem text, and nothing is saved.
    if (!form) return {400, kHtml, SetupPageHtml({}, problem), ""};
    {
        const std::lock_guard lock(telescope_.SettingsLock());
        settings_.SetSerialPath(form->serial_path);
        settings_.SetTubeWest(form->tube_west);
        settings_.SetFlipsAllowed(form->flips_allowed);
        settings_.SetGerman(form->german);
        // The answers to the core's questions hold at once; the line at the next connection.
        service::ServiceConfig config = service_.Config();
        config.answers = settings_.ServiceConfigFor().answers;
        // The serial path is changed in the live configuration only while the mount is
        // disconnected.
        if (!service_.Snapshot().connected) config.port_path = form->serial_path;
        service_.Configure(config);
    }
    // A 303 makes the browser fetch the setup page with GET, so reloading it does not post the
    // form again.
    return {303, kText, "", std::string(kDeviceSetupPath) + "?enregistre=1"};
}

}  // namespace vexa::alpaca
