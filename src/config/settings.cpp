/*
 * Loads and saves the settings described by Setting entries through a SettingsStore. A load first
 * looks in the registry under the actor's spelling. When the value is absent, a registry-only
 * setting takes its default, and any other setting migrates its ini value and writes it back. A
 * value outside `range` throws DriverError. A value outside `sane`, a non-finite float, or a value
 * stored with the wrong registry kind is reported, noted in the store's replacement list and
 * replaced by the actor's default, and what is stored is not touched. Saves write the ini copy
 * first, where a failure is only reported, and then the registry.
 */
#include "config/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::config {

namespace {

using platform::RegistryValue;

// Gives the type's name for require_type's message; "?" is returned only for a value outside the
// four listed enumerators.
const char* type_name(SettingType type) {
    switch (type) {
        case SettingType::Integer: return "entier";
        case SettingType::Bool: return "booléen";
        case SettingType::Float: return "réel";
        case SettingType::String: return "texte";
    }
    return "?";
}

// Guards each public load and save, so a Setting of another type is refused before the registry is
// opened.
void require_type(const Setting& s, SettingType type) {
    if (s.type != type)
        throw DriverError(text::format("Le réglage '%s' n'est pas de type %s", s.name, type_name(type)));
}

// `range` is a hard limit that throws, while `sane` in integer_flaw is a soft limit that leads to
// a replacement; a setting with no range accepts any value here.
int32_t checked(const Setting& s, int32_t value) {
    if (s.range && (value < s.range->min || value > s.range->max))
        throw DriverError(text::format("Valeur hors limites pour '%s' : %d (%d..%d)", s.name, value, s.range->min, s.range->max));
    return value;
}

// The ini key as the panel writes it: its own spelling where the key is the registry name.
std::string_view panel_ini_key(const Setting& s) {
    // Used only for ini writes: a setting whose ini_key equals its name and whose panel_name is
    // not empty is written under panel_name.
    return (s.ini_key == s.name && !s.panel_name.empty()) ? s.panel_name : s.ini_key;
}

// Integer (or bool) value of the ini file for a migration, scaled to the registry's unit.
int32_t integer_from_ini(const SettingsStore& store, const Setting& s, Actor actor) {
    // The default text is parsed once and also serves as the fallback for a numeric ini read.
    const int32_t fallback = integer_from_text(s.default_for(actor));
    const int32_t raw = s.ini_form == IniForm::Text
                            ? integer_from_text(store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor)))
                            : store.ini().read_integer(s.ini_section, s.ini_key, fallback);
    // Widened to 64 bits so the product cannot overflow before the check; with an ini_scale of 10,
    // an ini value of 3 becomes 30.
    const int64_t scaled = int64_t{raw} * s.ini_scale;
    // A number too large for the registry once scaled is no usable number: the default applies.
    if (scaled < INT32_MIN || scaled > INT32_MAX) return fallback * s.ini_scale;
    return static_cast<int32_t>(scaled);
}

// The default in the registry's unit.
int32_t integer_default(const Setting& s, Actor actor) { return integer_from_text(s.default_for(actor)) * s.ini_scale; }
// Floats take no ini_scale; only integers are scaled.
double float_default(const Setting& s, Actor actor) { return float_from_text(s.default_for(actor)); }

// Why a value cannot be used; empty when it can.
std::optional<std::string> integer_flaw(const Setting& s, int32_t value) {
    // A Setting with no `sane` bounds accepts every value here.
    if (s.sane && (value < s.sane->min || value > s.sane->max))
        return text::format("%d hors de %d..%d", value, s.sane->min, s.sane->max);
    return std::nullopt;
}

std::optional<std::string> float_flaw(const Setting& s, double value) {
    // Tested before `sane_float` because every comparison with NaN is false, so the bounds test
    // alone would let it through.
    if (!std::isfinite(value)) return std::string("valeur non finie");
    if (s.sane_float && (value < s.sane_float->min || value > s.sane_float->max))
        return text::general(value) + " hors de " + text::general(s.sane_float->min) + ".." + text::general(s.sane_float->max);
    return std::nullopt;
}

// A value that cannot be used is reported, noted for the user and replaced; whatever is stored
// stays as it is.
template <class T>
T replaced(const SettingsStore& store, std::string_view name, const std::string& why, T fallback, const std::string& shown) {
    // Reports and notes the value under the given spelling, then returns the fallback for the
    // caller to pass on.
    store.report(text::format("Valeur de '%s' ignorée (%s) : %s utilisé à la place", name, why, shown));
    store.note_replacement({std::string(name), why, shown});
    return fallback;
}

// The default is scaled to the registry's unit, so the replacement is in the same unit as a stored
// value.
int32_t integer_replaced(const SettingsStore& store, const Setting& s, Actor actor, const std::string& why) {
    const int32_t fallback = integer_default(s, actor);
    return replaced(store, s.spelling(actor), why, fallback, std::to_string(fallback));
}

double float_replaced(const SettingsStore& store, const Setting& s, Actor actor, const std::string& why) {
    const double fallback = float_default(s, actor);
    return replaced(store, s.spelling(actor), why, fallback, text::general(fallback));
}

// A migrated value that the registry refuses is still used for this run; the next run migrates
// it again.
void put_reported(const SettingsStore& store, platform::RegistryKey& key, std::string_view name, const RegistryValue& value) {
    // Unlike the store's own writes, a failed write is only reported here, and the caller still
    // returns the value.
    if (!key.write(name, value))
        store.report(text::format("Impossible d'écrire la valeur '%s' dans le registre : elle sera relue du fichier ini", name));
}

// A text of the ini file that names a number no double can hold ("nan", "inf", "1e999"): the
// driver's own files held such texts once, and they must not keep the user from connecting.
bool non_finite_text(std::string_view typed) {
    while (!typed.empty() && (typed.front() == ' ' || typed.front() == '+')) typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    // from_chars rejects a leading '+' and spaces, which is why they are trimmed above.
    double v = 0;
    const auto res = std::from_chars(typed.data(), typed.data() + typed.size(), v, std::chars_format::general);
    // An empty text, or one with anything left after the number, does not count as non-finite.
    if (res.ptr != typed.data() + typed.size() || typed.empty()) return false;
    // "1e999" gives result_out_of_range, while "nan" and "inf" parse but are not finite.
    return res.ec == std::errc::result_out_of_range || (res.ec == std::errc() && !std::isfinite(v));
}

// The float of the ini file for a migration; empty (after a report) when it cannot be used.
std::optional<double> float_from_ini(const SettingsStore& store, const Setting& s, Actor actor) {
    double value = 0;
    if (s.ini_form == IniForm::Text) {
        const std::string typed = store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor));
        // Found on the text itself, so the report quotes exactly what the file holds.
        if (non_finite_text(typed)) {
            float_replaced(store, s, actor, "'" + typed + "' n'est pas un nombre fini dans le fichier ini");
            return std::nullopt;
        }
        // Throws DriverError when the text is not a number.
        value = float_from_text(typed);
    } else {
        value = store.ini().read_float(s.ini_section, s.ini_key, float_default(s, actor));
    }
    // Both paths share the finiteness and sane checks; a flaw returns empty after the report, so
    // nothing is written to the registry.
    if (const auto flaw = float_flaw(s, value)) {
        float_replaced(store, s, actor, *flaw + " dans le fichier ini");
        return std::nullopt;
    }
    return value;
}

// Shared by load_integer and load_bool; it tries the stored value first, then the default for
// registry-only settings, then the ini migration.
int32_t load_integer_value(SettingsStore& store, const Setting& s, Actor actor) {
    const std::string_view name = s.spelling(actor);
    const auto key = store.open();
    if (const auto stored = key->read(name)) {
        // A wrong kind leads to a replacement rather than an error, so a bad stored value never
        // stops the reading.
        if (stored->kind != RegistryValue::Kind::Dword) return integer_replaced(store, s, actor, wrong_type_message(name));
        // A stored value outside `range` throws, unlike one outside `sane`.
        const int32_t value = checked(s, decode_integer(name, *stored));
        if (const auto flaw = integer_flaw(s, value)) return integer_replaced(store, s, actor, *flaw);
        return value;
    }
    if (!s.has_ini_source()) {
        const int32_t value = checked(s, integer_from_text(s.default_for(actor)));
        // An absent registry-only value is written only by the panel, and only when the table asks
        // for it.
        if (actor == Actor::Panel && s.panel_writes_absent) put_reported(store, *key, name, encode_integer(value));
        return value;
    }
    int32_t value = checked(s, integer_from_ini(store, s, actor));
    // A flawed ini value is replaced but not written, so the next run migrates it again.
    if (const auto flaw = integer_flaw(s, value)) return integer_replaced(store, s, actor, *flaw + " dans le fichier ini");
    // Bools are reduced to 0 or 1 before storing; an ini value of 5 is stored as 1.
    if (s.type == SettingType::Bool) value = value != 0 ? 1 : 0;
    put_reported(store, *key, name, encode_integer(value));
    return value;
}

}  // namespace

int32_t load_integer(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::Integer);
    return load_integer_value(store, s, actor);
}

bool load_bool(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::Bool);
    // Any non-zero integer reads as true.
    return load_integer_value(store, s, actor) != 0;
}

double load_float(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::Float);
    const std::string_view name = s.spelling(actor);
    const auto key = store.open();
    if (const auto stored = key->read(name)) {
        // The same kind and size test as decode_float, done here so that a mismatch leads to a
        // replacement instead of a throw.
        if (stored->kind != RegistryValue::Kind::Binary || stored->bytes.size() != sizeof(double))
            return float_replaced(store, s, actor, wrong_type_message(name));
        const double value = decode_float(name, *stored);
        if (const auto flaw = float_flaw(s, value)) return float_replaced(store, s, actor, *flaw);
        return value;
    }
    if (!s.has_ini_source()) {
        const double value = float_default(s, actor);
        if (actor == Actor::Panel && s.panel_writes_absent) put_reported(store, *key, name, encode_float(value));
        return value;
    }
    const auto value = float_from_ini(store, s, actor);
    // A flawed or non-finite ini value gives the default, which is not written back.
    if (!value) return float_default(s, actor);
    put_reported(store, *key, name, encode_float(*value));
    return *value;
}

std::string load_string(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::String);
    const std::string_view name = s.spelling(actor);
    const auto key = store.open();
    if (const auto stored = key->read(name)) {
        // A wrong kind is replaced by the default text, shown in quotes in the report.
        if (stored->kind != RegistryValue::Kind::String && stored->kind != RegistryValue::Kind::ExpandString)
            return replaced(store, name, wrong_type_message(name), std::string(s.default_for(actor)),
                            "'" + std::string(s.default_for(actor)) + "'");
        // Stored text is returned with no range or sanity check.
        return stored->text;
    }
    std::string value = s.has_ini_source() ? store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor))
                                           : std::string(s.default_for(actor));
    // Written back when the value comes from the ini file, or when the panel writes an absent
    // registry-only value; in both cases it may be the default.
    if (s.has_ini_source() || (actor == Actor::Panel && s.panel_writes_absent))
        put_reported(store, *key, name, RegistryValue::from_string(value));
    return value;
}

std::optional<std::string> pending_ini_text(const SettingsStore& store, const Setting& s, Actor actor) {
    // Empty when the registry already holds the value under the actor's spelling, since no
    // migration would then take place.
    if (!s.has_ini_source() || store.exists(s.spelling(actor))) return std::nullopt;
    return store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor));
}

// The ini file is the second copy: when it cannot be written, the registry still takes the value.
template <class Write>
void write_ini_copy(const SettingsStore& store, const Setting& s, Write write) {
    // Settings that are not mirrored in the ini file go to the registry only.
    if (!s.ini_mirrored) return;
    try {
        write();
    } catch (const DriverError& e) {
        // Only DriverError is caught, and the registry write that follows still takes place.
        store.report(std::string(e.what()) + " : '" + std::string(s.name) + "' n'est enregistré que dans le registre");
    }
}

void save_integer(SettingsStore& store, const Setting& s, int32_t value) {
    require_type(s, SettingType::Integer);
    // Checked before either write, so a value out of range leaves both copies unchanged.
    checked(s, value);
    // Integer division truncates: with an ini_scale of 10, 35 is written to the ini file as 3.
    write_ini_copy(store, s, [&] { store.ini().write_integer(s.ini_section, panel_ini_key(s), value / s.ini_scale); });
    store.write_integer(s.spelling(Actor::Panel), value);
}

void save_bool(SettingsStore& store, const Setting& s, bool value) {
    require_type(s, SettingType::Bool);
    write_ini_copy(store, s, [&] { store.ini().write_bool(s.ini_section, panel_ini_key(s), value); });
    store.write_bool(s.spelling(Actor::Panel), value);
}

void save_float(SettingsStore& store, const Setting& s, double value, std::optional<std::string_view> ini_text) {
    require_type(s, SettingType::Float);
    // Refused before the ini write, so neither copy changes.
    if (!std::isfinite(value)) throw DriverError(non_finite_message(s.spelling(Actor::Panel)));
    write_ini_copy(store, s, [&] {
        // The given text keeps the user's own spelling in the ini file; without it the value's
        // text is written.
        store.ini().write_string(s.ini_section, panel_ini_key(s), ini_text ? std::string(*ini_text) : float_text(value));
    });
    store.write_float(s.spelling(Actor::Panel), value);
}

void save_string(SettingsStore& store, const Setting& s, std::string_view value) {
    require_type(s, SettingType::String);
    write_ini_copy(store, s, [&] { store.ini().write_string(s.ini_section, panel_ini_key(s), value); });
    store.write_string(s.spelling(Actor::Panel), value);
}

PortChoice load_port_choice(SettingsStore& store, Actor actor) {
    const Setting& port = setting("Port");
    PortChoice choice;
    // With no stored Port, the port is migrated and FindAutoPort is never read, so the search
    // stays on.
    if (!store.exists(port.name)) {
        choice.port = static_cast<uint8_t>(load_integer(store, port, actor));
        return choice;
    }
    choice.port = static_cast<uint8_t>(load_integer(store, port, actor));
    const auto stored = store.open()->read("FindAutoPort");
    // Only a Dword counts as read, and any non-zero value turns the search on.
    if (stored && stored->kind == RegistryValue::Kind::Dword) {
        choice.find_auto = stored->dword != 0;
        choice.find_auto_read = true;
    } else if (stored) {
        // A wrong kind is replaced by true, shown as "1"; a missing value leaves true with
        // find_auto_read false.
        choice.find_auto = replaced(store, "FindAutoPort", wrong_type_message("FindAutoPort"), true, "1");
    }
    return choice;
}

std::optional<uint16_t> load_connection_timeout(SettingsStore& store, const Setting& s) {
    require_type(s, SettingType::Integer);
    const auto key = store.open();
    const auto stored = key->read(s.name);
    // When the value is not stored, the caller keeps its own value and nothing is migrated or
    // written.
    if (!stored) return std::nullopt;
    if (stored->kind != RegistryValue::Kind::Dword) {
        // Only reported, not noted as a replacement, since the result is simply empty.
        store.report(text::format("Valeur de '%s' ignorée (%s)", s.name, wrong_type_message(s.name)));
        return std::nullopt;
    }
    int32_t value = checked(s, decode_integer(s.name, *stored));
    // A value outside `sane` becomes the default, scaled by ini_scale.
    if (const auto flaw = integer_flaw(s, value)) value = integer_replaced(store, s, Actor::Connection, *flaw);
    if (!s.connection_clamp) return static_cast<uint16_t>(value);
    // With a clamp of 100..5000, a stored 20 gives 100 and 9000 gives 5000.
    return static_cast<uint16_t>(std::clamp(value, s.connection_clamp->min, s.connection_clamp->max));
}

}  // namespace vexa::config
