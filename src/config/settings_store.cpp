/*
 * Implements SettingsStore over a registry key it opens afresh for each call, together with the
 * free helpers that encode, decode and convert values. Integers are stored as DWORDs, floats as 8
 * raw bytes in little-endian order, and strings as string values. The decode helpers throw
 * DriverError with the wrong-type message when the stored kind does not match. The strict reads
 * and writes throw on a missing value or a refused write. Each migrate_* method returns the stored
 * value when there is one; otherwise it reads the ini file and writes that value to the registry,
 * throwing if the write fails.
 */
#include "config/settings_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::config {

namespace {

using platform::RegistryValue;

// Marked noreturn so that read_value can dereference the optional after the check.
[[noreturn]] void missing(std::string_view name) {
    throw DriverError(text::format("Impossible de lire la valeur '%s' dans le registre", name));
}

// Throws on failure, so every write through the store either succeeds or raises.
void put(platform::RegistryKey& key, std::string_view name, const RegistryValue& value) {
    if (!key.write(name, value)) throw DriverError(text::format("Impossible d'écrire la valeur '%s' dans le registre", name));
}

RegistryValue read_value(const platform::RegistryKey& key, std::string_view name) {
    auto value = key.read(name);
    if (!value) missing(name);
    return std::move(*value);
}

}  // namespace

// The heading is singular or plural by count, each entry adds one line, and `consequence` is
// appended as given with no newline after it.
std::string replacement_notice(const std::vector<SettingsStore::Replacement>& replaced, std::string_view consequence) {
    if (replaced.empty()) return {};
    std::string notice = replaced.size() == 1 ? "Une valeur enregistrée est inutilisable et a été remplacée :\n"
                                              : "Des valeurs enregistrées sont inutilisables et ont été remplacées :\n";
    for (const auto& r : replaced) notice += text::format("- '%s' (%s) : %s utilisé à la place\n", r.name, r.why, r.used);
    return notice + std::string(consequence);
}

std::string non_finite_message(std::string_view name) { return text::format("Valeur non finie refusée pour '%s'", name); }

std::string wrong_type_message(std::string_view name) { return text::format("Type de données incorrect pour '%s'", name); }

int32_t decode_integer(std::string_view name, const RegistryValue& value) {
    if (value.kind != RegistryValue::Kind::Dword) throw DriverError(wrong_type_message(name));
    // The cast back from uint32_t restores negative values: a DWORD of 0xFFFFFFFF reads as -1.
    return static_cast<int32_t>(value.dword);
}

double decode_float(std::string_view name, const RegistryValue& value) {
    if (value.kind != RegistryValue::Kind::Binary || value.bytes.size() != sizeof(double))
        throw DriverError(wrong_type_message(name));
    std::array<uint8_t, sizeof(double)> bytes{};
    std::memcpy(bytes.data(), value.bytes.data(), bytes.size());
    // The stored bytes are little-endian; on a big-endian host they are reversed before the
    // bit_cast, so the same bytes give the same double on both.
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
    return std::bit_cast<double>(bytes);
}

std::string decode_string(std::string_view name, const RegistryValue& value) {
    if (value.kind != RegistryValue::Kind::String && value.kind != RegistryValue::Kind::ExpandString)
        throw DriverError(wrong_type_message(name));
    return value.text;
}

// A negative value keeps its two's complement bits; -1 is stored as 0xFFFFFFFF.
RegistryValue encode_integer(int32_t value) { return RegistryValue::from_dword(static_cast<uint32_t>(value)); }

RegistryValue encode_float(double value) {
    auto bytes = std::bit_cast<std::array<uint8_t, sizeof(double)>>(value);
    // Mirrors decode_float, so what is written reads back unchanged.
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
    return RegistryValue::from_binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

double float_from_text(std::string_view typed) {
    const auto value = text::parse_double(typed);
    if (!value) throw DriverError(text::format("'%s' n'est pas une valeur numérique correcte", typed));
    return *value;
}

// The parsed value is checked against the int32 limits so the cast is exact; "3000000000" throws.
int32_t integer_from_text(std::string_view typed) {
    const auto value = text::parse_int(typed);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw DriverError(text::format("'%s' n'est pas une valeur numérique correcte", typed));
    return static_cast<int32_t>(*value);
}

SettingsStore::SettingsStore(platform::Registry& registry, std::string ini_path) : registry_(registry), ini_(std::move(ini_path)) {}

// Each call opens the key afresh, and the caller's pointer decides how long it stays open.
std::unique_ptr<platform::RegistryKey> SettingsStore::open() const {
    auto key = registry_.open_settings();
    if (!key) throw DriverError("Impossible d'ouvrir la clé de registre 'SOFTWARE\\VEXAII'");
    return key;
}

bool SettingsStore::exists(std::string_view name) const { return open()->exists(name); }

int32_t SettingsStore::read_integer(std::string_view name) const { return decode_integer(name, read_value(*open(), name)); }

bool SettingsStore::read_bool(std::string_view name) const { return read_integer(name) != 0; }

double SettingsStore::read_float(std::string_view name) const { return decode_float(name, read_value(*open(), name)); }

// Unlike the numeric reads, a missing string returns empty text instead of throwing.
std::string SettingsStore::read_string(std::string_view name) const {
    const auto value = open()->read(name);
    return value ? decode_string(name, *value) : std::string();
}

void SettingsStore::write_integer(std::string_view name, int32_t value) { put(*open(), name, encode_integer(value)); }

void SettingsStore::write_bool(std::string_view name, bool value) { write_integer(name, value ? 1 : 0); }

void SettingsStore::write_float(std::string_view name, double value) {
    // Checked before the key is opened, so a refused value writes nothing.
    if (!std::isfinite(value)) throw DriverError(non_finite_message(name));
    put(*open(), name, encode_float(value));
}

void SettingsStore::write_string(std::string_view name, std::string_view value) {
    put(*open(), name, RegistryValue::from_string(std::string(value)));
}

// A stored value of another type throws instead of falling back to the ini file, and a refused
// registry write throws after the ini value was read.
int32_t SettingsStore::migrate_integer(std::string_view name, std::string_view section, std::string_view key, int32_t fallback) {
    const auto reg = open();
    if (const auto stored = reg->read(name)) return decode_integer(name, *stored);
    const int32_t value = ini_.read_integer(section, key, fallback);
    put(*reg, name, encode_integer(value));
    return value;
}

bool SettingsStore::migrate_bool(std::string_view name, std::string_view section, std::string_view key, bool fallback) {
    const auto reg = open();
    if (const auto stored = reg->read(name)) return decode_integer(name, *stored) != 0;
    // Migrated bools are written as 0 or 1.
    const bool value = ini_.read_bool(section, key, fallback);
    put(*reg, name, encode_integer(value ? 1 : 0));
    return value;
}

std::string SettingsStore::migrate_string(std::string_view name, std::string_view section, std::string_view key,
                                          std::string_view fallback) {
    const auto reg = open();
    if (const auto stored = reg->read(name)) return decode_string(name, *stored);
    std::string value = ini_.read_string(section, key, fallback);
    put(*reg, name, RegistryValue::from_string(value));
    return value;
}

double SettingsStore::migrate_float(std::string_view name, std::string_view section, std::string_view key, double fallback) {
    const auto reg = open();
    if (const auto stored = reg->read(name)) return decode_float(name, *stored);
    const double value = ini_.read_float(section, key, fallback);
    put(*reg, name, encode_float(value));
    return value;
}

double SettingsStore::migrate_float_text(std::string_view name, std::string_view section, std::string_view key,
                                         std::string_view fallback_text) {
    const auto reg = open();
    if (const auto stored = reg->read(name)) return decode_float(name, *stored);
    // Throws when the ini text, or the fallback text when the key is absent, is not a number;
    // nothing is then written.
    const double value = float_from_text(ini_.read_string(section, key, fallback_text));
    put(*reg, name, encode_float(value));
    return value;
}

int32_t SettingsStore::migrate_integer_text(std::string_view name, std::string_view section, std::string_view key,
                                            std::string_view fallback_text) {
    const auto reg = open();
    if (const auto stored = reg->read(name)) return decode_integer(name, *stored);
    // The same rule holds for integers: text that is not a number or falls outside int32 throws
    // before the registry write.
    const int32_t value = integer_from_text(ini_.read_string(section, key, fallback_text));
    put(*reg, name, encode_integer(value));
    return value;
}

}  // namespace vexa::config
