// Win32 registry: HKEY_CURRENT_USER\SOFTWARE\VEXAII and HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "base/text.h"
#include "platform/win32/wide_text.h"

namespace vexa::platform {

namespace {

using win32::widen;

// Relative to HKEY_CURRENT_USER; open_settings opens it read-write and creates it when it is
// missing.
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\VEXAII";
// Relative to HKEY_LOCAL_MACHINE; serial_comm_values opens it read-only.
constexpr wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Text of a REG_SZ / REG_EXPAND_SZ payload: UTF-16 units up to the first terminator, if any.
std::string string_payload(const std::vector<uint8_t>& bytes) {
    // An odd trailing byte is dropped: a 7-byte payload gives 3 units.
    std::u16string units(bytes.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
    // Stops at the first NUL, so the stored terminator and anything after it are left out; a
    // payload without one keeps all its units.
    const size_t end = units.find(u'\0');
    if (end != std::u16string::npos) units.resize(end);
    return text::utf16_to_utf8(units);
}

// A registry handle closed on destruction.
class KeyHandle {
public:
    // Takes ownership of key. It defaults to null and can be filled later through out().
    explicit KeyHandle(HKEY key = nullptr) : key_(key) {}
    ~KeyHandle() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    HKEY get() const { return key_; }
    // Gives RegOpenKeyExW a place to store the key it opens; this handle then closes it.
    HKEY* out() { return &key_; }

private:
    HKEY key_;
};

// Raw type and bytes of a value; empty when missing or unreadable.
std::optional<std::pair<DWORD, std::vector<uint8_t>>> query(HKEY key, const std::wstring& name) {
    // Asks for the size, then reads the data, and retries up to four times when the value grows
    // between the two calls; after four misses the value counts as unreadable.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        // A missing value and a failed access both come back empty.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        std::vector<uint8_t> bytes(size);
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.empty() ? nullptr : bytes.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;  // the value grew in between
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // size now holds the bytes actually written, which can be fewer than first reported.
        bytes.resize(size);
        return std::make_pair(type, std::move(bytes));
    }
    return std::nullopt;
}

RegistryValue decode(DWORD type, std::vector<uint8_t> bytes) {
    switch (type) {
        case REG_DWORD:
            // A REG_DWORD of any other length falls through to other() with its raw bytes.
            if (bytes.size() == 4) {
                uint32_t v = 0;
                std::memcpy(&v, bytes.data(), 4);
                return RegistryValue::from_dword(v);
            }
            break;
        case REG_BINARY: return RegistryValue::from_binary(std::move(bytes));
        case REG_SZ: return RegistryValue::from_string(string_payload(bytes));
        case REG_EXPAND_SZ: return RegistryValue::from_expand_string(string_payload(bytes));
        default: break;
    }
    // Unrecognised types, and DWORDs of the wrong length, keep their raw bytes unchanged.
    return RegistryValue::other(std::move(bytes));
}

class Win32Key final : public RegistryKey {
public:
    // Takes ownership of an open key, which KeyHandle closes when this object is destroyed.
    explicit Win32Key(HKEY key) : key_(key) {}

    bool exists(std::string_view name) const override {
        // Passing no buffers asks only whether the value exists, without reading its data.
        return RegQueryValueExW(key_.get(), widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    std::optional<RegistryValue> read(std::string_view name) const override {
        auto raw = query(key_.get(), widen(name));
        if (!raw) return std::nullopt;
        return decode(raw->first, std::move(raw->second));
    }

    // Encodes the value into the raw form for its kind and stores it in one call; returns false
    // when RegSetValueExW fails.
    bool write(std::string_view name, const RegistryValue& value) override {
        DWORD type = REG_NONE;
        std::vector<uint8_t> bytes;
        switch (value.kind) {
            case RegistryValue::Kind::Dword:
                type = REG_DWORD;
                bytes.resize(4);
                // Copies the four bytes in host order, which is the little-endian layout REG_DWORD
                // uses on Windows.
                std::memcpy(bytes.data(), &value.dword, 4);
                break;
            case RegistryValue::Kind::Binary:
                type = REG_BINARY;
                bytes = value.bytes;
                break;
            case RegistryValue::Kind::String:
            case RegistryValue::Kind::ExpandString: {
                type = value.kind == RegistryValue::Kind::String ? REG_SZ : REG_EXPAND_SZ;
                // The stored string includes its terminator: "ab" becomes three UTF-16 units,
                // which is six bytes.
                const std::u16string units = text::utf8_to_utf16(value.text) + u'\0';
                bytes.resize(units.size() * 2);
                std::memcpy(bytes.data(), units.data(), bytes.size());
                break;
            }
            case RegistryValue::Kind::Other:
                // Values of kind Other are written as REG_NONE, whatever type they were read with.
                type = REG_NONE;
                bytes = value.bytes;
                break;
        }
        // An empty payload passes a null pointer with a size of 0.
        return RegSetValueExW(key_.get(), widen(name).c_str(), 0, type, bytes.empty() ? nullptr : bytes.data(),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

private:
    KeyHandle key_;
};

class Win32Registry final : public Registry {
public:
    // Opens the settings key read-write and creates it when opening fails. Returns null only when
    // both calls fail; the caller owns the returned key.
    std::unique_ptr<RegistryKey> open_settings() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
            key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                nullptr, &key, nullptr) != ERROR_SUCCESS)
                return nullptr;
        }
        return std::make_unique<Win32Key>(key);
    }

    // Lists the text data of every string value under SERIALCOMM, not the value names. The
    // optional is empty when the key cannot be opened or queried; the list is empty when the key
    // holds no string values.
    std::optional<std::vector<std::string>> serial_comm_values() override {
        KeyHandle key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, key.out()) != ERROR_SUCCESS) return std::nullopt;
        DWORD count = 0, max_name = 0;
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &max_name, nullptr,
                             nullptr, nullptr) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<std::string> values;
        // max_name does not count the terminator, so one extra unit is reserved for it.
        std::vector<wchar_t> name(max_name + 1);
        for (DWORD index = 0; index < count; ++index) {
            // Reset on every pass, because RegEnumValueW overwrites name_size with the length of
            // the name it returned.
            DWORD name_size = static_cast<DWORD>(name.size());
            // A value that cannot be enumerated is skipped, and the listing goes on with the next
            // index.
            if (RegEnumValueW(key.get(), index, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            // The name is built from the length RegEnumValueW reported, not from a search for the
            // terminator.
            const auto raw = query(key.get(), std::wstring(name.data(), name_size));
            // Values that are missing, unreadable or not strings are left out without an error.
            if (!raw || (raw->first != REG_SZ && raw->first != REG_EXPAND_SZ)) continue;
            values.push_back(string_payload(raw->second));
        }
        return values;
    }
};

}  // namespace

// Each call returns a new accessor; Win32Registry keeps no state of its own.
std::unique_ptr<Registry> make_system_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace vexa::platform
