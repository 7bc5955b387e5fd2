/*
 * Reads the parameters of Alpaca requests and builds their JSON replies. FromText splits
 * "name=value&..." text and decodes each side, and Add stores names in lower case, so lookups
 * ignore case and the first value of a repeated name wins. The typed readers go through Text, trim
 * spaces and tabs, require the whole text to parse, and throw BadRequest naming the parameter.
 * ClientTransactionId is lenient instead and falls back to 0. Reply assembles the protocol's reply
 * object.
 */
#include "alpaca/protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "alpaca/http_server.h"

namespace vexa::alpaca {

namespace {

std::string Folded(std::string_view text) {
    // Each byte goes through unsigned char, so bytes above 127 reach std::tolower with a value it
    // accepts.
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text made only of blanks becomes empty, which every typed reader rejects.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Example: "Tracking=True&&=x&ClientID" stores "tracking" as "True" and "clientid" as empty; the
// empty field and the nameless "=x" are skipped.
Parameters Parameters::FromText(const std::string& text) {
    Parameters p;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view field = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto equals = field.find('=');
        const std::string_view name = field.substr(0, equals);
        if (name.empty()) continue;
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
        p.Add(UrlDecoded(name, true), UrlDecoded(value, true));
    }
    return p;
}

// map::emplace does not replace an existing key, so a repeated name, in any case, keeps its first
// value.
void Parameters::Add(const std::string& name, const std::string& value) { values_.emplace(Folded(name), value); }

std::optional<std::string> Parameters::Find(std::string_view name) const {
    const auto it = values_.find(Folded(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string Parameters::Text(std::string_view name) const {
    auto value = Find(name);
    if (!value) throw BadRequest("Paramètre manquant : " + std::string(name));
    return *value;
}

double Parameters::Number(std::string_view name) const {
    const std::string text = Trimmed(Text(name));
    double value = 0;
    // from_chars with its default format accepts "12.5", "-3" and "1e3", but not a leading '+' or
    // "0x10" (which parses "0" and leaves the rest unread). "inf" and "nan" parse, but isfinite
    // rejects them.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw BadRequest("Valeur non numérique pour " + std::string(name) + " : '" + Text(name) + "'");
    return value;
}

int64_t Parameters::Integer(std::string_view name) const {
    const std::string text = Trimmed(Text(name));
    int64_t value = 0;
    // A value outside the int64_t range sets an error code and is refused, like "+5" or "1.0".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw BadRequest("Valeur entière attendue pour " + std::string(name) + " : '" + Text(name) + "'");
    return value;
}

bool Parameters::Boolean(std::string_view name) const {
    const std::string text = Folded(Trimmed(Text(name)));
    if (text == "true") return true;
    if (text == "false") return false;
    throw BadRequest("Valeur booléenne attendue (true ou false) pour " + std::string(name) + " : '" + Text(name) + "'");
}

uint32_t Parameters::ClientTransactionId() const {
    const auto value = Find("ClientTransactionID");
    if (!value) return 0;
    uint32_t id = 0;
    // No trimming here: " 7", "-1" and "4294967296" (out of uint32_t range) all give 0.
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), id);
    return (error == std::errc() && end == value->data() + value->size()) ? id : 0;
}

nlohmann::json Reply(uint32_t client_transaction, uint32_t server_transaction, const std::optional<nlohmann::json>& value,
                     int error_number, const std::string& error_message) {
    nlohmann::json reply = nlohmann::json::object();
    // An empty optional omits Value, but an optional holding a JSON null still writes "Value":
    // null.
    if (value) reply["Value"] = *value;
    reply["ClientTransactionID"] = client_transaction;
    reply["ServerTransactionID"] = server_transaction;
    reply["ErrorNumber"] = error_number;
    reply["ErrorMessage"] = error_message;
    return reply;
}

}  // namespace vexa::alpaca
