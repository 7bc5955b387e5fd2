// The portable registry: the settings key held in memory, optionally mirrored in a file so that
// it survives the process, and a serial-port list given by the test or read from a folder of
// "comN" links. Same semantics as the Win32 registry: typed values, names without regard to case.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace vexa::platform {

class MemoryRegistry final : public Registry {
public:
    // Held in memory only; the key does not exist until the first open creates it.
    MemoryRegistry();
    // Backed by `file_path`: every open reloads the file, every write saves it (replacing the file
    // in one step). A missing file is an absent key; a malformed file cannot be opened.
    explicit MemoryRegistry(std::string file_path);
    ~MemoryRegistry() override;
    MemoryRegistry(const MemoryRegistry&) = delete;
    MemoryRegistry& operator=(const MemoryRegistry&) = delete;

    std::unique_ptr<RegistryKey> open_settings() override;
    std::optional<std::vector<std::string>> serial_comm_values() override;

    // The serial-port values ("COM3"...), in registry order; empty: the key is missing.
    void set_serial_comm(std::optional<std::vector<std::string>> values);
    // Takes the serial ports from the links "comN" of a folder instead (Wine's dosdevices layout).
    void set_serial_comm_folder(std::string folder);

    // Direct access for tests and tools, without opening the key.
    bool key_exists() const;
    void put(std::string_view name, const RegistryValue& value);
    std::optional<RegistryValue> get(std::string_view name) const;
    // Value names as stored (first spelling written), in creation order.
    std::vector<std::string> names() const;

    // Fault injection: opening the key fails; writing a value fails.
    void set_fail_open(bool fail);
    void set_fail_write(bool fail);

    // Number of successful opens so far, and keys currently open.
    int open_count() const;
    int open_keys() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace vexa::platform
