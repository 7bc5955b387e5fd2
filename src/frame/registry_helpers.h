// Registry helpers shared by the whole driver: the stand-alone bool write and the system's list
// of serial ports.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace vexa {

// Opens the settings key (creating it when missing), writes the bool as a DWORD 0 or 1 and closes
// the key. False when the key cannot be opened or the value cannot be written; never raises.
bool WriteRegistryBool(platform::Registry& registry, std::string_view name, bool value);

// Appends the number of each serial port the system declares ("COM3" gives "3": the value text
// without its first three characters), in registry order, unsorted. The list is unchanged when the
// system's key is missing; values that cannot be read, or hold nothing after those three
// characters, are skipped.
void ListSerialPorts(platform::Registry& registry, std::vector<std::string>& list);

}  // namespace vexa
