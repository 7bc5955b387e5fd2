/*
 * Builds the setup form as one HTML string and turns a posted form back into a SetupForm. Every
 * value taken from the form or the message goes through Escaped before it enters the page; option
 * values and labels are fixed literals. ReadSetupForm checks the required fields and maps the tube
 * select's three values onto the optional side. It treats each checkbox as set only when it is
 * posted with the value 1, and it reports the first problem it finds.
 */
#include "alpaca/setup_page.h"

namespace vexa::alpaca {

namespace {

// Text as HTML content or attribute value.
std::string Escaped(const std::string& text) {
    std::string out;
    // Works one character at a time, so the & of an inserted entity is never escaped twice.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Value and label go in unescaped; the only callers pass fixed literals.
std::string Option(const char* value, const char* label, bool selected) {
    return std::string("<option value=\"") + value + "\"" + (selected ? " selected" : "") + ">" + label + "</option>";
}

}  // namespace

std::string SetupPageHtml(const SetupForm& form, const std::string& message) {
    std::string html =
        "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Réglages VEXA II</title></head><body>"
        "<h1>Serveur Alpaca VEXA II : réglages</h1>";
    if (!message.empty()) html += "<p><strong>" + Escaped(message) + "</strong></p>";
    html += "<form method=\"post\" action=\"/setup/v1/telescope/0/setup\">"
            "<p><label>Ligne série de la monture (/dev/ttyUSB0, COM3) : "
            "<input name=\"serie\" value=\"" + Escaped(form.serial_path) + "\" size=\"40\"></label></p>"
            "<p><label><input type=\"checkbox\" name=\"allemande\" value=\"1\"" +
            (form.german ? " checked" : "") + "> Monture allemande</label></p>"
            "<p><label>Monture allemande, côté du tube à la connexion : <select name=\"tube\">" +
            Option("inconnu", "non indiqué (la monture ne bougera pas)", !form.tube_west) +
            Option("est", "tube à l'est du pilier", form.tube_west == false) +
            Option("ouest", "tube à l'ouest du pilier", form.tube_west == true) +
            "</select></label></p>"
            "<p><label><input type=\"checkbox\" name=\"retournement\" value=\"1\"" +
            (form.flips_allowed ? " checked" : "") +
            "> Retournements autorisés (jamais dans les zones critiques)</label></p>"
            "<p><input type=\"submit\" value=\"Enregistrer\"></p></form></body></html>";
    return html;
}

std::optional<SetupForm> ReadSetupForm(const Parameters& posted, std::string& problem) {
    SetupForm form;
    const auto serial = posted.Find("serie");
    const auto tube = posted.Find("tube");
    // Both text fields must be present, even if empty; the checkboxes are optional.
    if (!serial || !tube) {
        problem = "Formulaire incomplet : la ligne série et le côté du tube sont demandés.";
        return std::nullopt;
    }
    // Line breaks are refused, and so is any path longer than 260 characters.
    if (serial->find_first_of("\r\n") != std::string::npos || serial->size() > 260) {
        problem = "Ligne série invalide.";
        return std::nullopt;
    }
    form.serial_path = *serial;
    // "inconnu" leaves tube_west empty; any other value is refused and named in the message.
    if (*tube == "est") form.tube_west = false;
    else if (*tube == "ouest") form.tube_west = true;
    else if (*tube != "inconnu") {
        problem = "Côté du tube inconnu : " + *tube;
        return std::nullopt;
    }
    // A browser does not post an unchecked box, so an absent field gives false; any value other
    // than "1" is also false.
    form.german = posted.Find("allemande") == std::optional<std::string>("1");
    form.flips_allowed = posted.Find("retournement") == std::optional<std::string>("1");
    return form;
}

}  // namespace vexa::alpaca
