// The record of every request and reply that crossed the simulated line, with time stamps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::sim {

struct TranscriptEntry {
    enum class Kind { Request, Reply, Discarded, Fault, Signal };
    double time = 0.0;  // seconds on the simulator's clock
    Kind kind = Kind::Request;
    int device = -1;    // 0, 1, or -1 when no device is concerned
    std::vector<uint8_t> bytes;
    std::string note;
};

// One line of text: "<seconds since origin, 6 decimals> <mark> <hex bytes> [<note>]" where the
// mark is ">" for a request, "<" for a reply, "x" for discarded bytes, "!" for a fault and "~"
// for a change of a control line or of the power supply.
std::string FormatTranscriptEntry(const TranscriptEntry& entry, double origin);

// "E0 FF" for a byte string.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace vexa::sim
