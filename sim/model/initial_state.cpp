/*
 * Reads the simulator's starting state from key = value text and applies it to the line's devices.
 * ParseInitialState splits the text into lines and skips blank and '#' lines. It routes each key
 * to device 0 or 1, and ApplyKey stores an optional version, encoder count or park flag, or
 * appends to an ordered list of memory writes. Anything unreadable throws std::runtime_error
 * through Fail, naming the line. ApplyInitialState then replays the parsed state into each device
 * under the line's lock.
 */
#include "initial_state.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "line.h"

namespace vexa::sim {

namespace {

// Strips spaces, tabs and carriage returns, so files with CRLF endings parse; an all-blank view
// becomes empty.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Accepts an optional sign, then decimal or 0x hexadecimal digits that must fill the rest of the
// text: "-0x19" gives -25 and "12abc" gives nothing. The 0x prefix is taken only when something
// follows it.
std::optional<int64_t> ParseInteger(std::string_view s) {
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return negative ? -value : value;
}

[[noreturn]] void Fail(int line_number, const std::string& what) {
    throw std::runtime_error("initial state, line " + std::to_string(line_number) + ": " + what);
}

// Bounds are inclusive; the error quotes the value as written.
int64_t Integer(std::string_view s, int64_t lo, int64_t hi, int line_number, const char* what) {
    const auto v = ParseInteger(s);
    if (!v || *v < lo || *v > hi) Fail(line_number, std::string("bad ") + what + " '" + std::string(s) + "'");
    return *v;
}

void ApplyKey(InitialDeviceState& dev, std::string_view key, std::string_view value, int n) {
    if (key == "version") {
        dev.version = std::string(value);
    } else if (key == "encoder") {
        dev.encoder = static_cast<int32_t>(Integer(value, INT32_MIN, INT32_MAX, n, "encoder count"));
    } else if (key == "parked") {
        dev.parked = Integer(value, 0, 1, n, "park flag") == 1;
    } else if (key == "block") {
        // Each whitespace-separated item is read as bare hexadecimal by prefixing 0x, so "A6" is
        // 166 and "0xA6" fails. Items go to addresses 0, 1, 2 and so on in order, and their count
        // must equal kBlockLength exactly.
        std::istringstream in{std::string(value)};
        std::string item;
        int address = 0;
        while (in >> item) {
            if (address >= kBlockLength) Fail(n, "more than 48 bytes in the block");
            const auto byte = ParseInteger("0x" + item);
            if (!byte || *byte < 0 || *byte > 255) Fail(n, "bad block byte '" + item + "'");
            dev.memory_writes.emplace_back(address++, static_cast<uint8_t>(*byte));
        }
        if (address != kBlockLength) Fail(n, "the block needs 48 bytes, got " + std::to_string(address));
    } else if (key.starts_with("byte.")) {
        const auto addr = static_cast<int>(Integer(key.substr(5), 0, kMemorySize - 1, n, "address"));
        dev.memory_writes.emplace_back(addr, static_cast<uint8_t>(Integer(value, 0, 255, n, "byte value")));
    } else if (key.starts_with("word.")) {
        // The address stops one short of the end so the high byte fits. Negative values wrap to 16
        // bits: -25 becomes 0xFFE7, written as 0xE7 then 0xFF.
        const auto addr = static_cast<int>(Integer(key.substr(5), 0, kMemorySize - 2, n, "address"));
        const auto v = static_cast<uint16_t>(Integer(value, -32768, 65535, n, "word value"));
        dev.memory_writes.emplace_back(addr, static_cast<uint8_t>(v & 0xFF));
        dev.memory_writes.emplace_back(addr + 1, static_cast<uint8_t>(v >> 8));
    } else {
        Fail(n, "unknown key '" + std::string(key) + "'");
    }
}

}  // namespace

InitialState ParseInitialState(std::string_view text) {
    InitialState state;
    int line_number = 0;
    // Line numbers count blank and comment lines too, so messages match the file; a last line
    // without a newline is still read.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) Fail(line_number, "expected key = value");
        std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key == "parked") {
            ApplyKey(state.devices[0], key, value, line_number);
            continue;
        }
        // Only "device0." and "device1." prefixes pass; the remainder goes to ApplyKey, which
        // rejects an empty remainder as an unknown key.
        if (!key.starts_with("device") || key.size() < 8 || key[7] != '.' || (key[6] != '0' && key[6] != '1')) {
            Fail(line_number, "unknown key '" + std::string(key) + "'");
        }
        ApplyKey(state.devices[static_cast<size_t>(key[6] - '0')], key.substr(8), value, line_number);
    }
    return state;
}

InitialState LoadInitialState(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the initial state file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseInitialState(text.str());
}

void ApplyInitialState(Line& line, const InitialState& state) {
    for (int i = 0; i < kDeviceCount; ++i) {
        const auto& dev = state.devices[static_cast<size_t>(i)];
        line.with_device(i, [&](Device& d) {
            const double t = line.now();
            // Memory goes first so the restart starts RA tracking from the new block. Writes keep
            // file order, so a later byte. line overrides an earlier block line at the same
            // address. The park flag precedes the restart, which keeps it, and every device is
            // restarted even with no keys.
            for (const auto& [addr, value] : dev.memory_writes) d.memory().set_byte(addr, value);
            if (dev.parked) d.set_parked(*dev.parked, t);
            d.restart(t);
            if (dev.encoder) d.set_encoder_count(*dev.encoder, t);
            if (dev.version) d.set_version(*dev.version);
        });
    }
}

}  // namespace vexa::sim
