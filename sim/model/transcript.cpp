/*
 * Turns transcript entries into text lines. HexBytes spells a byte string as upper-case hex pairs.
 * FormatTranscriptEntry puts the seconds since an origin and a direction mark in front of those
 * pairs, then adds the note in brackets.
 */
#include "transcript.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vexa::sim {

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        // A space goes before every pair except the first, so {0xE0, 0xFF} gives "E0 FF" and an
        // empty vector gives "".
        if (!out.empty()) out.push_back(' ');
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string FormatTranscriptEntry(const TranscriptEntry& entry, double origin) {
    std::array<char, 64> buffer{};
    // Clamped at zero, so an entry stamped before the origin prints as 0.000000 rather than as a
    // negative time.
    const double seconds = std::fmax(0.0, entry.time - origin);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                      std::chars_format::fixed, 6);
    std::string line(buffer.data(), result.ptr);
    switch (entry.kind) {
        case TranscriptEntry::Kind::Request: line += " > "; break;
        case TranscriptEntry::Kind::Reply: line += " < "; break;
        case TranscriptEntry::Kind::Discarded: line += " x "; break;
        case TranscriptEntry::Kind::Fault: line += " ! "; break;
        case TranscriptEntry::Kind::Signal: line += " ~ "; break;
    }
    line += HexBytes(entry.bytes);
    if (!entry.note.empty()) {
        // The space only separates the bytes from the note, so an entry with a note but no bytes
        // reads "1.000000 ~ [note]".
        if (!entry.bytes.empty()) line += ' ';
        line += '[' + entry.note + ']';
    }
    return line;
}

}  // namespace vexa::sim
