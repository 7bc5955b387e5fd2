#include "config/settings.h"

#include <algorithm>

#include "frame/driver_error.h"
#include "frame/text.h"

namespace vexa::config {

namespace {

using platform::RegistryValue;

const char* type_name(SettingType type) {
    switch (type) {
        case SettingType::Integer: return "entier";
        case SettingType::Bool: return "booléen";
        case SettingType::Float: return "réel";
        case SettingType::String: return "texte";
    }
    return "?";
}

void require_type(const Setting& s, SettingType type) {
    if (s.type != type)
        throw DriverError(text::format("Le réglage '%s' n'est pas de type %s", s.name, type_name(type)));
}

int32_t checked(const Setting& s, int32_t value) {
    if (s.range && (value < s.range->min || value > s.range->max))
        throw DriverError(text::format("Valeur hors limites pour '%s' : %d (%d..%d)", s.name, value, s.range->min, s.range->max));
    return value;
}

// The ini key as the panel writes it: its own spelling where the key is the registry name.
std::string_view panel_ini_key(const Setting& s) {
    return (s.ini_key == s.name && !s.panel_name.empty()) ? s.panel_name : s.ini_key;
}

void put(platform::RegistryKey& key, std::string_view name, const RegistryValue& value) {
    if (!key.write(name, value)) throw DriverError(text::format("Impossible d'écrire la valeur '%s' dans le registre", name));
}

// Integer (or bool) value of the ini file for a migration, scaled to the registry's unit.
int32_t integer_from_ini(const SettingsStore& store, const Setting& s, Actor actor) {
    const int32_t fallback = integer_from_text(s.default_for(actor));
    const int32_t raw = s.ini_form == IniForm::Text
                            ? integer_from_text(store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor)))
                            : store.ini().read_integer(s.ini_section, s.ini_key, fallback);
    const int64_t scaled = int64_t{raw} * s.ini_scale;
    // A number too large for the registry once scaled is no usable number: the default applies.
    if (scaled < INT32_MIN || scaled > INT32_MAX) return fallback * s.ini_scale;
    return static_cast<int32_t>(scaled);
}

double float_from_ini(const SettingsStore& store, const Setting& s, Actor actor) {
    if (s.ini_form == IniForm::Text)
        return float_from_text(store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor)));
    return store.ini().read_float(s.ini_section, s.ini_key, float_from_text(s.default_for(actor)));
}

int32_t load_integer_value(SettingsStore& store, const Setting& s, Actor actor) {
    const std::string_view name = s.spelling(actor);
    const auto key = store.open();
    if (const auto stored = key->read(name)) return checked(s, decode_integer(name, *stored));
    if (!s.has_ini_source()) {
        const int32_t value = checked(s, integer_from_text(s.default_for(actor)));
        if (actor == Actor::Panel && s.panel_writes_absent) put(*key, name, encode_integer(value));
        return value;
    }
    int32_t value = checked(s, integer_from_ini(store, s, actor));
    if (s.type == SettingType::Bool) value = value != 0 ? 1 : 0;
    put(*key, name, encode_integer(value));
    return value;
}

}  // namespace

int32_t load_integer(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::Integer);
    return load_integer_value(store, s, actor);
}

bool load_bool(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::Bool);
    return load_integer_value(store, s, actor) != 0;
}

double load_float(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::Float);
    const std::string_view name = s.spelling(actor);
    const auto key = store.open();
    if (const auto stored = key->read(name)) return decode_float(name, *stored);
    const double value = s.has_ini_source() ? float_from_ini(store, s, actor) : float_from_text(s.default_for(actor));
    if (s.has_ini_source() || (actor == Actor::Panel && s.panel_writes_absent)) put(*key, name, encode_float(value));
    return value;
}

std::string load_string(SettingsStore& store, const Setting& s, Actor actor) {
    require_type(s, SettingType::String);
    const std::string_view name = s.spelling(actor);
    const auto key = store.open();
    if (const auto stored = key->read(name)) return decode_string(name, *stored);
    std::string value = s.has_ini_source() ? store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor))
                                           : std::string(s.default_for(actor));
    if (s.has_ini_source() || (actor == Actor::Panel && s.panel_writes_absent))
        put(*key, name, RegistryValue::from_string(value));
    return value;
}

std::optional<std::string> pending_ini_text(const SettingsStore& store, const Setting& s, Actor actor) {
    if (!s.has_ini_source() || store.exists(s.spelling(actor))) return std::nullopt;
    return store.ini().read_string(s.ini_section, s.ini_key, s.default_for(actor));
}

void save_integer(SettingsStore& store, const Setting& s, int32_t value) {
    require_type(s, SettingType::Integer);
    checked(s, value);
    if (s.ini_mirrored) store.ini().write_integer(s.ini_section, panel_ini_key(s), value / s.ini_scale);
    store.write_integer(s.spelling(Actor::Panel), value);
}

void save_bool(SettingsStore& store, const Setting& s, bool value) {
    require_type(s, SettingType::Bool);
    if (s.ini_mirrored) store.ini().write_bool(s.ini_section, panel_ini_key(s), value);
    store.write_bool(s.spelling(Actor::Panel), value);
}

void save_float(SettingsStore& store, const Setting& s, double value, std::optional<std::string_view> ini_text) {
    require_type(s, SettingType::Float);
    if (s.ini_mirrored) store.ini().write_string(s.ini_section, panel_ini_key(s), ini_text ? std::string(*ini_text) : float_text(value));
    store.write_float(s.spelling(Actor::Panel), value);
}

void save_string(SettingsStore& store, const Setting& s, std::string_view value) {
    require_type(s, SettingType::String);
    if (s.ini_mirrored) store.ini().write_string(s.ini_section, panel_ini_key(s), value);
    store.write_string(s.spelling(Actor::Panel), value);
}

PortChoice load_port_choice(SettingsStore& store, Actor actor) {
    const Setting& port = setting("Port");
    PortChoice choice;
    if (!store.exists(port.name)) {
        choice.port = static_cast<uint8_t>(load_integer(store, port, actor));
        return choice;
    }
    choice.port = static_cast<uint8_t>(load_integer(store, port, actor));
    try {
        choice.find_auto = store.read_bool("FindAutoPort");
        choice.find_auto_read = true;
    } catch (const DriverError&) {
        choice.find_auto = true;  // missing or stored with another type
    }
    return choice;
}

std::optional<uint16_t> load_connection_timeout(SettingsStore& store, const Setting& s) {
    require_type(s, SettingType::Integer);
    const auto key = store.open();
    const auto stored = key->read(s.name);
    if (!stored) return std::nullopt;
    const int32_t value = checked(s, decode_integer(s.name, *stored));
    if (!s.connection_clamp) return static_cast<uint16_t>(value);
    return static_cast<uint16_t>(std::clamp(value, s.connection_clamp->min, s.connection_clamp->max));
}

}  // namespace vexa::config
