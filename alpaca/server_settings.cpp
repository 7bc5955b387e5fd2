/*
 * Reads and writes the server's settings through one config::SettingsStore, combining the settings
 * table's defaults with three keys of the server's own. The converting getters go through FloatOr
 * and BoolOr, which fall back to the table's default text when a value is absent or unreadable, so
 * a new or damaged file still yields values. Site values change between the degrees (east
 * positive) that callers use and the radians (west positive) that the table keeps. The park
 * position and ServiceConfigFor pass table units through unchanged. UniqueId writes a new
 * identifier the first time it finds none.
 */
#include "alpaca/server_settings.h"

#include <cstdlib>
#include <numbers>
#include <random>

#include "config/settings_table.h"

namespace vexa::alpaca {

namespace {

// Radians times this give degrees: π rad gives 180°.
constexpr double kDegrees = 180.0 / std::numbers::pi;
// Values of the server alone, beside the table's.
constexpr std::string_view kSerialPath = "Alpaca_SerialPath";
constexpr std::string_view kTubeWest = "Alpaca_TubeWest";  // 0 east, 1 west; absent: not given
constexpr std::string_view kUniqueId = "Alpaca_UniqueID";

// An unset variable and an empty one both give the empty string, so callers treat them alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string DefaultSettingsPath() {
#ifdef _WIN32
    const std::string base = Environment("APPDATA");
    // An empty APPDATA gives the relative path .\vexa\vexa-alpaca.settings.
    return (base.empty() ? std::string(".") : base) + "\\vexa\\vexa-alpaca.settings";
#else
    std::string base = Environment("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME empty: HOME + "/.config"; both empty: "." so the path becomes
    // ./vexa/vexa-alpaca.settings.
    if (base.empty()) base = Environment("HOME").empty() ? std::string(".") : Environment("HOME") + "/.config";
    return base + "/vexa/vexa-alpaca.settings";
#endif
}

ServerSettings::ServerSettings(platform::Registry& registry) : registry_(registry), store_(registry, "") {}

// A stored value that exists but cannot be read as a float is ignored like an absent one, and the
// table's default is used instead.
double ServerSettings::FloatOr(std::string_view name) const {
    if (store_.exists(name)) {
        try {
            return store_.read_float(name);
        } catch (const std::exception&) {
        }
    }
    // strtod gives 0.0 when the default text holds no number.
    return std::strtod(std::string(config::setting(name).default_text).c_str(), nullptr);
}

bool ServerSettings::BoolOr(std::string_view name) const {
    if (store_.exists(name)) {
        try {
            return store_.read_bool(name);
        } catch (const std::exception&) {
        }
    }
    // Only a default text of exactly "1" counts as true.
    return config::setting(name).default_text == "1";
}

// An absent key gives the empty string, which StartConnect refuses as no line configured.
std::string ServerSettings::SerialPath() const { return store_.exists(kSerialPath) ? store_.read_string(kSerialPath) : ""; }
void ServerSettings::SetSerialPath(const std::string& path) { store_.write_string(kSerialPath, path); }

std::optional<bool> ServerSettings::TubeWest() const {
    if (!store_.exists(kTubeWest)) return std::nullopt;
    try {
        const int32_t v = store_.read_integer(kTubeWest);
        // Any stored value but 0 or 1, including the 2 that SetTubeWest writes, reads as not
        // given.
        if (v == 0 || v == 1) return v == 1;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void ServerSettings::SetTubeWest(std::optional<bool> tube_west) {
    // The key cannot delete a value: 2 stands for "not given".
    store_.write_integer(kTubeWest, tube_west ? (*tube_west ? 1 : 0) : 2);
}

bool ServerSettings::FlipsAllowed() const { return BoolOr("Retournement_Autorise"); }
void ServerSettings::SetFlipsAllowed(bool allowed) { store_.write_bool("Retournement_Autorise", allowed); }
bool ServerSettings::German() const { return BoolOr("Monture_Allemande"); }
void ServerSettings::SetGerman(bool german) { store_.write_bool("Monture_Allemande", german); }

double ServerSettings::LatitudeDegrees() const { return FloatOr("Latitude") * kDegrees; }
// The sign flip turns west-positive into east-positive: a stored 0.1 rad gives about -5.73°.
double ServerSettings::LongitudeDegrees() const { return -FloatOr("Longitude") * kDegrees; }
double ServerSettings::ElevationMetres() const { return FloatOr("Altitude"); }
void ServerSettings::SetLatitudeDegrees(double degrees) { store_.write_float("Latitude", degrees / kDegrees); }
void ServerSettings::SetLongitudeDegrees(double degrees) { store_.write_float("Longitude", -degrees / kDegrees); }
void ServerSettings::SetElevationMetres(double metres) { store_.write_float("Altitude", metres); }

double ServerSettings::ParkHourAngle() const { return FloatOr("Park_AH"); }
double ServerSettings::ParkDeclination() const { return FloatOr("Park_Dec"); }
void ServerSettings::SetPark(double hour_angle, double declination) {
    store_.write_float("Park_AH", hour_angle);
    store_.write_float("Park_Dec", declination);
}

// A stored but empty identifier counts as absent, so a new one replaces it.
std::string ServerSettings::UniqueId() {
    if (store_.exists(kUniqueId)) {
        const std::string id = store_.read_string(kUniqueId);
        if (!id.empty()) return id;
    }
    // A random version-4 UUID.
    std::random_device source;
    std::uniform_int_distribution<int> nibble(0, 15);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    // 32 hex digits, with hyphens before digits 8, 12, 16 and 20, give the 8-4-4-4-12 layout.
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
        int v = nibble(source);
        // Digit 12 is the version digit, fixed at 4; digit 16 keeps only its two low random bits,
        // giving 8, 9, a or b.
        if (i == 12) v = 4;
        if (i == 16) v = 8 + (v & 3);
        id += kHex[v];
    }
    store_.write_string(kUniqueId, id);
    return id;
}

service::ServiceConfig ServerSettings::ServiceConfigFor() const {
    service::ServiceConfig c;
    c.port_path = SerialPath();
    // The site goes to the service in the table's radians, west positive, not in the degrees of
    // the public getters.
    c.latitude = FloatOr("Latitude");
    c.longitude = FloatOr("Longitude");
    c.answers.tube_west = TubeWest();
    c.answers.flips_allowed = FlipsAllowed();
    return c;
}

}  // namespace vexa::alpaca
