// Fuzz target: loading every setting from a registry holding values of arbitrary types and sizes
// under the settings' names, as the connection and the panel do. No value may crash the load,
// every float used is finite and within its sane range, and nothing stored is overwritten.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "base/driver_error.h"
#include "platform/portable/memory_registry.h"

namespace {

using vexa::config::Actor;
using vexa::config::Setting;
using vexa::config::SettingType;
using vexa::platform::RegistryValue;

// One value from the input: setting index, kind, length, then that many bytes.
RegistryValue value_from(const uint8_t*& p, const uint8_t* end) {
    const uint8_t kind = p < end ? *p++ : 0;
    const size_t length = p < end ? *p++ % 17 : 0;
    std::vector<uint8_t> bytes;
    while (bytes.size() < length && p < end) bytes.push_back(*p++);
    switch (kind % 5) {
        case 0: {
            uint32_t v = 0;
            for (size_t i = 0; i < bytes.size() && i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
            return RegistryValue::from_dword(v);
        }
        case 1: return RegistryValue::from_binary(bytes);
        case 2: return RegistryValue::from_string(std::string(bytes.begin(), bytes.end()));
        case 3: return RegistryValue::from_expand_string(std::string(bytes.begin(), bytes.end()));
        default: return RegistryValue::other(bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto settings = vexa::config::all_settings();
    vexa::platform::MemoryRegistry registry;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end) {
        const Setting& s = settings[*p++ % settings.size()];
        registry.put(s.name, value_from(p, end));
    }
    std::vector<std::pair<std::string, RegistryValue>> before;
    for (const std::string& name : registry.names()) before.emplace_back(name, *registry.get(name));

    // No ini file: the migration source is absent.
    vexa::config::SettingsStore store(registry, "");
    for (const Actor actor : {Actor::Connection, Actor::Panel}) {
        for (const Setting& s : settings) {
            try {
                switch (s.type) {
                    case SettingType::Integer: (void)vexa::config::load_integer(store, s, actor); break;
                    case SettingType::Bool: (void)vexa::config::load_bool(store, s, actor); break;
                    case SettingType::String: (void)vexa::config::load_string(store, s, actor); break;
                    case SettingType::Float: {
                        const double v = vexa::config::load_float(store, s, actor);
                        if (!std::isfinite(v)) std::abort();
                        if (s.sane_float && (v < s.sane_float->min || v > s.sane_float->max)) std::abort();
                        break;
                    }
                }
            } catch (const vexa::DriverError&) {
                // A range error (the port): reported to the caller as the store's own message.
            }
        }
        try {
            (void)vexa::config::load_port_choice(store, actor);
            (void)vexa::config::load_connection_timeout(store, vexa::config::setting("TimeOutMs_ConnectionsRead"));
        } catch (const vexa::DriverError&) {
        }
    }
    for (const auto& [name, value] : before)
        if (registry.get(name) != value) std::abort();
    return 0;
}
