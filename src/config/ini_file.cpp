/*
 * Reads and writes single values of an INI-style text file while keeping every other line, its
 * line endings and the file's stored encoding. Every read loads and decodes the whole file, splits
 * it into lines with their terminators, and finds the first header matching the section and the
 * first matching key inside it, ignoring ASCII case. Every write reloads the file the same way and
 * edits or appends lines through set_entry. It then re-encodes the text in the file's own form and
 * replaces the file through a temporary copy.
 */
#include "config/ini_file.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::config {

namespace {

namespace fs = std::filesystem;

// These marks are recognised at the start of the file; any other start is taken as plain bytes.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

// How the file's text is stored; a write keeps the file's own form.
enum class Encoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

struct Content {
    Encoding encoding = Encoding::Bytes;
    std::string text;  // UTF-8 for the UTF-16 forms; the bytes as stored otherwise, without a BOM
};

// The form is chosen from the leading bytes, with UTF-8 tested first. For UTF-16 the units are
// built two bytes at a time after the mark, and the i + 1 bound leaves out an odd last byte.
// Example: LE bytes FF FE 41 00 give unit 0x0041, text "A".
Content decode(std::string_view bytes) {
    const auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    if (starts(kBom)) return {Encoding::Utf8Bom, std::string(bytes.substr(kBom.size()))};
    const bool le = starts(kBomUtf16Le);
    if (!le && !starts(kBomUtf16Be)) return {Encoding::Bytes, std::string(bytes)};
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return {le ? Encoding::Utf16Le : Encoding::Utf16Be, text::utf16_to_utf8(units)};
}

// Reverses decode: the same mark goes back on, and each UTF-16 unit is written as two bytes in the
// file's byte order, so a read then a write keeps the form.
std::string encode(const Content& content) {
    switch (content.encoding) {
        case Encoding::Bytes: return content.text;
        case Encoding::Utf8Bom: return std::string(kBom) + content.text;
        case Encoding::Utf16Le:
        case Encoding::Utf16Be: break;
    }
    const bool le = content.encoding == Encoding::Utf16Le;
    std::string out(le ? kBomUtf16Le : kBomUtf16Be);
    for (const char16_t unit : text::utf8_to_utf16(content.text)) {
        const auto lo = static_cast<char>(unit & 0xFF);
        const auto hi = static_cast<char>(unit >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
    }
    return out;
}

// The string holds UTF-8, so it goes through char8_t to make a path that keeps non-ASCII names.
fs::path utf8_path(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only ASCII letters are folded, so accented letters in section and key names must match exactly.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Checks each lead byte's range and that the bytes after it have the form 10xxxxxx; read takes a
// value that fails as Windows-1252.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        // The sequence's last byte must lie inside the string, so a lead byte cut off at the end
        // fails.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Writes at most three bytes, enough for the code points below 0x10000 that from_windows_1252
// passes. Example: 0xE9 gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252, the ANSI code page of a western Windows, for files written by older tools.
std::string from_windows_1252(std::string_view s) {
    static constexpr std::array<char16_t, 32> kHigh = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes 0x80..0x9F are looked up in the 32-entry table at c - 0x80; every other byte
        // becomes the code point of the same number.
        append_utf8(out, (c >= 0x80 && c < 0xA0) ? char32_t{kHigh[c - 0x80]} : char32_t{c});
    }
    return out;
}

// The file's bytes; empty when it does not exist or cannot be read.
std::optional<std::string> read_all(const std::string& path) {
    std::error_code ec;
    // A missing path, a directory and a failed status query all give no bytes; write_strings tells
    // them apart itself.
    if (!fs::is_regular_file(utf8_path(path), ec)) return std::nullopt;
    try {
        std::ifstream in(utf8_path(path), std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One line of the file with its terminator ("", "\n" or "\r\n").
struct Line {
    std::string text;
    std::string end;
};

// Splits at each LF and keeps the terminator, so joining text and end gives the input back.
// Example: "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. A lone CR stays in the text, and empty
// input gives no lines.
std::vector<Line> split_lines(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        std::string_view line = nl == std::string_view::npos ? bytes : bytes.substr(0, nl);
        std::string end = nl == std::string_view::npos ? "" : "\n";
        if (!end.empty() && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            end = "\r\n";
        }
        lines.push_back({std::string(line), end});
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    }
    return lines;
}

// The section named by a header line "[name]", if the line is one.
std::optional<std::string_view> section_of(std::string_view line) {
    line = trim(line);
    // A header needs '[' after trimming and some ']', and text after the first ']' is ignored.
    // Example: " [ Axes ] ;x" names "Axes".
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// The key of a "key=value" line and its raw value; empty for blank lines and comments.
std::optional<std::pair<std::string_view, std::string_view>> entry_of(std::string_view line) {
    // The key is cut at the first '=' and trimmed, while the value stays untrimmed for unquote.
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::make_pair(trim(line.substr(0, eq)), line.substr(eq + 1));
}

// Trims, then removes one pair of matching outer quotes of either kind, so 'x y' gives x y while a
// value opened with one quote and closed with the other keeps both.
std::string_view unquote(std::string_view value) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The index of the line holding a section's header, or lines.size().
size_t find_section(const std::vector<Line>& lines, std::string_view section) {
    // The first matching header wins, so later headers of the same name are never read or written.
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = section_of(lines[i].text);
        if (name && same_text(*name, section)) return i;
    }
    return lines.size();
}

// One past the last line of the section starting at `header`.
size_t section_end(const std::vector<Line>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && !section_of(lines[i].text)) ++i;
    return i;
}

// The whole content goes to a temporary file beside the target, which is then renamed over it, so
// a failed write leaves the old file whole. Only when the rename is refused is the target
// truncated and rewritten directly. Every failure throws DriverError naming the path.
void write_file(const std::string& path, const std::string& bytes) {
    const fs::path target = utf8_path(path);
    // A name of this write's own, so that two writers never share the temporary file.
    fs::path temp = target;
    temp += "." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
            std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xFFFFFF) + ".tmp";
    const auto failure = [&] { return DriverError(text::format("Impossible d'écrire dans le fichier '%s'", path)); };
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw failure();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // A failed write or flush removes the partial temporary file before throwing.
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw failure();
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (!ec) return;
    // Replacing can be refused while another program holds the file open; write it in place then.
    fs::remove(temp, ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw failure();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw failure();
}

// Sets "key=value" (given as `entry`) in the section, adding the section or the line as needed.
void set_entry(std::vector<Line>& lines, std::string_view section, const std::string& entry, std::string_view key,
               const std::string& eol) {
    const size_t header = find_section(lines, section);
    // A missing section is appended at the end. Example: a last line "x=1" without LF becomes
    // "x=1\r\n", then "\r\n", "[S]\r\n" and "k=v\r\n".
    if (header == lines.size()) {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
        if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back({"", eol});
        lines.push_back({std::string("[").append(section).append("]"), eol});
        lines.push_back({entry, eol});
        return;
    }
    const size_t end = section_end(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        const auto e = entry_of(lines[i].text);
        // The whole line is replaced by the entry, so the key's old case, its spacing and any
        // trailing text on that line are gone.
        if (e && same_text(e->first, key)) {
            lines[i].text = entry;
            return;
        }
    }
    size_t last = header;  // the last non-blank line of the section
    for (size_t i = header + 1; i < end; ++i)
        if (!trim(lines[i].text).empty()) last = i;
    // The line before the insert must end, or the new entry would join it on save.
    if (lines[last].end.empty()) lines[last].end = eol;
    // The new key goes after the last non-blank line, so blank lines before the next header stay
    // there; in an empty section it goes right after the header.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, Line{entry, eol});
}

}  // namespace

std::string float_text(double value) { return text::shortest(value); }

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

// Re-reads the file on every call, so outside edits are seen at once. A missing file, section or
// key gives no value.
std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
    const auto bytes = read_all(path_);
    if (!bytes) return std::nullopt;
    const std::vector<Line> lines = split_lines(decode(*bytes).text);
    const size_t header = find_section(lines, section);
    if (header == lines.size()) return std::nullopt;
    const size_t end = section_end(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        const auto entry = entry_of(lines[i].text);
        if (!entry || !same_text(entry->first, key)) continue;
        const std::string_view value = unquote(entry->second);
        return valid_utf8(value) ? std::string(value) : from_windows_1252(value);
    }
    return std::nullopt;
}

std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto value = read(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

int32_t IniFile::read_integer(std::string_view section, std::string_view key, int32_t fallback) const {
    const auto value = read(section, key);
    if (!value) return fallback;
    const auto number = text::parse_int(*value);
    // A value that does not parse or lies outside int32_t gives the fallback, not a clipped
    // number.
    if (!number || *number < INT32_MIN || *number > INT32_MAX) return fallback;
    return static_cast<int32_t>(*number);
}

bool IniFile::read_bool(std::string_view section, std::string_view key, bool fallback) const {
    // Any nonzero integer is true, and the fallback goes through read_integer as 1 or 0.
    return read_integer(section, key, fallback ? 1 : 0) != 0;
}

double IniFile::read_float(std::string_view section, std::string_view key, double fallback) const {
    const auto value = read(section, key);
    if (!value) return fallback;
    return text::parse_double(*value).value_or(fallback);
}

bool IniFile::has_section(std::string_view section) const {
    const auto bytes = read_all(path_);
    if (!bytes) return false;
    std::string_view content = *bytes;
    // Only a UTF-8 mark is dropped before splitting, and no entry is parsed.
    if (content.substr(0, kBom.size()) == kBom) content.remove_prefix(kBom.size());
    const std::vector<Line> lines = split_lines(content);
    return find_section(lines, section) != lines.size();
}

void IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    write_strings(section, {{std::string(key), std::string(value)}});
}

void IniFile::write_strings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Every value is checked before the file is touched, so one value holding CR or LF writes
    // nothing.
    for (const auto& [key, value] : entries)
        if (value.find_first_of("\r\n") != std::string::npos)
            throw DriverError(text::format("Valeur sur plusieurs lignes refusée pour '%s'", key));
    std::error_code ec;
    // A failed status query counts as unreadable, while a file that does not exist starts as empty
    // text in the plain byte form.
    const bool present = fs::exists(utf8_path(path_), ec);
    auto existing = read_all(path_);
    // A file that is there but cannot be read is never replaced: its other lines would be lost.
    if (ec || (present && !existing)) throw DriverError(text::format("Impossible de lire le fichier '%s'", path_));
    Content content = decode(existing.value_or(std::string()));
    std::vector<Line> lines = split_lines(content.text);
    // New lines take the first line's terminator, or CR LF when the file is empty or is one
    // unterminated line.
    const std::string eol = (!lines.empty() && !lines.front().end.empty()) ? lines.front().end : "\r\n";
    // Entries are applied in order, so a key given twice ends with its last value.
    for (const auto& [key, value] : entries) set_entry(lines, section, key + "=" + value, key, eol);

    content.text.clear();
    for (const Line& line : lines) content.text += line.text + line.end;
    write_file(path_, encode(content));
}

void IniFile::write_integer(std::string_view section, std::string_view key, int32_t value) {
    // 16 chars hold the longest int32_t text, "-2147483648" with 11, so to_chars has room for
    // every value.
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    write_string(section, key, std::string_view(buffer.data(), static_cast<size_t>(result.ptr - buffer.data())));
}

void IniFile::write_bool(std::string_view section, std::string_view key, bool value) {
    // Written as 1 or 0 so read_bool, through read_integer, reads it back.
    write_string(section, key, value ? "1" : "0");
}

void IniFile::write_float(std::string_view section, std::string_view key, double value) {
    // NaN and infinities are refused before the file is read.
    if (!std::isfinite(value)) throw DriverError(text::format("Valeur non finie refusée pour '%s'", key));
    write_string(section, key, float_text(value));
}

}  // namespace vexa::config
