// Reading and saving settings through the settings table, with the rules of each value: the
// migration from the ini file, defaults, ranges, the backlash pause's seconds, the serial port
// and its automatic-search flag, and the time-outs the connection clamps.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings_store.h"
#include "config/settings_table.h"

namespace vexa::config {

// Reads a setting as `actor` does: the registry value when present; otherwise, for a value with
// an ini source, the migration read (the ini value, or the actor's default, written back to the
// registry under the actor's spelling); for a registry-only value, the default (which the panel
// writes when the table says so). A value outside the setting's range is a read error, checked
// before anything is written. Raises DriverError; a setting of another type is refused.
int32_t load_integer(SettingsStore& store, const Setting& s, Actor actor);
bool load_bool(SettingsStore& store, const Setting& s, Actor actor);
double load_float(SettingsStore& store, const Setting& s, Actor actor);
std::string load_string(SettingsStore& store, const Setting& s, Actor actor);

// The ini text a migration would take now (the actor's default when the ini file lacks it);
// empty when the registry holds the value or the setting has no ini source.
std::optional<std::string> pending_ini_text(const SettingsStore& store, const Setting& s, Actor actor);

// Saves as the panel's OK does: the ini file first when the setting is mirrored there (integers
// divided by the ini scale, floats as `ini_text` when given, else their shortest text), then the
// registry under the panel's spelling. An integer outside the setting's range is refused.
void save_integer(SettingsStore& store, const Setting& s, int32_t value);
void save_bool(SettingsStore& store, const Setting& s, bool value);
void save_float(SettingsStore& store, const Setting& s, double value, std::optional<std::string_view> ini_text = {});
void save_string(SettingsStore& store, const Setting& s, std::string_view value);

// The serial port and the automatic search, as the connection and the panel read them: when
// "Port" is stored, it is read and "FindAutoPort" decides the search (true when missing or
// unreadable); otherwise the port migrates from the ini file (default 1) and the search is on.
struct PortChoice {
    uint8_t port = 1;
    bool find_auto = true;
    bool find_auto_read = false;  // "FindAutoPort" was stored and readable
};
PortChoice load_port_choice(SettingsStore& store, Actor actor);

// A time-out as the connection uses it: empty when not stored; otherwise the stored value
// (a read error outside 0..65535) clamped into 100..5000.
std::optional<uint16_t> load_connection_timeout(SettingsStore& store, const Setting& s);

}  // namespace vexa::config
