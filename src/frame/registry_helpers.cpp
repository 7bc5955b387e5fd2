/*
 * Registry helpers: a bool written as a DWORD through the settings key, and port numbers taken
 * from the system's serial-comm values by dropping each value's first three characters.
 */
#include "frame/registry_helpers.h"

#include <exception>

namespace vexa {

bool WriteRegistryBool(platform::Registry& registry, std::string_view name, bool value) {
    try {
        const auto key = registry.open_settings();
        return key != nullptr && key->write(name, platform::RegistryValue::from_dword(value ? 1 : 0));
    } catch (const std::exception&) {
        return false;
    }
}

void ListSerialPorts(platform::Registry& registry, std::vector<std::string>& list) {
    const auto values = registry.serial_comm_values();
    if (!values) return;
    for (const std::string& text : *values)
        if (text.size() > 3) list.push_back(text.substr(3));
}

}  // namespace vexa
