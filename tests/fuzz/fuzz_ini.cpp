// Fuzz target: the settings ini file. The input is the file as found on disk; the driver reads
// keys from it, writes one, and must read back exactly what it wrote while every other key keeps
// its value, whatever the encoding (UTF-8, UTF-16 with its mark, Windows-1252) or garbage around.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "config/ini_file.h"
#include "base/driver_error.h"

namespace {

std::string temp_path() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vexa-fuzz-ini-" + std::to_string(getpid()) + ".ini")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = temp_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    vexa::config::IniFile ini(path);
    const std::optional<std::string> other = ini.read("Parameters", "Backlash");
    const std::optional<std::string> neighbour = ini.read("Configuration", "LastDelta");
    (void)ini.read_integer("Parameters", "Backlash_Pause", 0);
    (void)ini.read_float("Configuration", "LastAlpha", 0.0);
    (void)ini.read_bool("PEC", "Activated", false);
    try {
        ini.write_float("Configuration", "LastAlpha", 1.25);
    } catch (const vexa::DriverError&) {
        return 0;  // a file that cannot be read back safely is left alone
    }
    if (ini.read("Configuration", "LastAlpha") != std::optional<std::string>("1.25")) std::abort();
    if (ini.read("Parameters", "Backlash") != other) std::abort();
    if (ini.read("Configuration", "LastDelta") != neighbour) std::abort();
    return 0;
}
