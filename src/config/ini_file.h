// The settings ini file: [section] headers and key=value lines, both matched without regard to
// case. Every read opens and reads the file; every write rewrites it, changing only the one line
// it sets (or adding it) and keeping every other line as it was. One implementation for every
// build, so the file behaves the same on Windows and elsewhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::config {

class IniFile {
public:
    // `path` is UTF-8.
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    // The value text with blanks around it and one pair of enclosing quotes removed; empty when the
    // file, the section or the key is missing. A file that starts with a byte-order mark is read
    // in its encoding (UTF-8, UTF-16 little- or big-endian); without one, a value that is not
    // UTF-8 is taken as Windows-1252 text. Writes keep the file's encoding.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;

    // True when the file exists and has a [section] header of that name.
    bool has_section(std::string_view section) const;

    std::string read_string(std::string_view section, std::string_view key, std::string_view fallback) const;
    // A value that is not a whole number within 32 bits reads as the fallback.
    int32_t read_integer(std::string_view section, std::string_view key, int32_t fallback) const;
    // Any non-zero integer is true; a value that is not a number reads as the fallback.
    bool read_bool(std::string_view section, std::string_view key, bool fallback) const;
    // A value that is not a decimal number reads as the fallback.
    double read_float(std::string_view section, std::string_view key, double fallback) const;

    // Raise DriverError when the file cannot be read or written; the file is then unchanged. The
    // new content goes to a temporary file that then replaces the old one. Writes from several
    // threads at once are not serialised: the driver writes the file from the host's thread only.
    void write_string(std::string_view section, std::string_view key, std::string_view value);
    // Several keys of one section in one rewrite of the file: all of them, or none.
    void write_strings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries);
    void write_integer(std::string_view section, std::string_view key, int32_t value);
    void write_bool(std::string_view section, std::string_view key, bool value);
    // Shortest text that reads back as the same double, with "." as separator; a value that is not
    // finite is refused.
    void write_float(std::string_view section, std::string_view key, double value);

private:
    std::string path_;
};

// Shortest decimal text of a double that reads back exactly, "." as separator.
std::string float_text(double value);

}  // namespace vexa::config
