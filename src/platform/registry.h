// Registry seam: the current user's settings key and the system's list of serial ports.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

// One registry value as stored. Strings are UTF-8 here, whatever the system stores.
struct RegistryValue {
    enum class Kind {
        Dword,         // REG_DWORD of 4 bytes: `dword`
        Binary,        // REG_BINARY: `bytes`
        String,        // REG_SZ: `text`
        ExpandString,  // REG_EXPAND_SZ: `text`, never expanded
        Other          // any other type or size: `bytes` as stored
    };
    Kind kind = Kind::Other;
    uint32_t dword = 0;
    std::vector<uint8_t> bytes;
    std::string text;

    static RegistryValue from_dword(uint32_t v) { return {Kind::Dword, v, {}, {}}; }
    static RegistryValue from_binary(std::vector<uint8_t> b) { return {Kind::Binary, 0, std::move(b), {}}; }
    static RegistryValue from_string(std::string s) { return {Kind::String, 0, {}, std::move(s)}; }
    static RegistryValue from_expand_string(std::string s) { return {Kind::ExpandString, 0, {}, std::move(s)}; }
    static RegistryValue other(std::vector<uint8_t> b) { return {Kind::Other, 0, std::move(b), {}}; }

    bool operator==(const RegistryValue&) const = default;
};

// An open registry key; the handle is released on destruction. Value names are matched
// without regard to case.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    virtual bool exists(std::string_view name) const = 0;
    // Empty when the value is missing or cannot be read.
    virtual std::optional<RegistryValue> read(std::string_view name) const = 0;
    // Creates or replaces the value; false when the system refuses.
    virtual bool write(std::string_view name, const RegistryValue& value) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens the current user's key "SOFTWARE\VEXAII" for reading and writing: first without
    // creating it, then creating it when that fails. Empty when both fail.
    virtual std::unique_ptr<RegistryKey> open_settings() = 0;
    // The value texts of the local machine's key "HARDWARE\DEVICEMAP\SERIALCOMM" ("COM3"...),
    // in the order the registry lists them; values that cannot be read as text are skipped.
    // Empty when the key cannot be opened or queried.
    virtual std::optional<std::vector<std::string>> serial_comm_values() = 0;
};

// Win32: the real registry. Portable: a file-backed store at $VEXA_REGISTRY_FILE (in memory only
// when unset), whose serial ports are the links "comN" of $VEXA_COM_DIR (else ./dosdevices).
std::unique_ptr<Registry> make_system_registry();

}  // namespace vexa::platform
