/*
 * Converts between wire frames and the values they carry. A frame is the address, the letter, four
 * parameter bytes, a flags byte and a checksum. Parameters travel as seven-bit bytes, and their
 * top bits move into the flags: P1's into bit 3, down to P4's into bit 0. The checksum is the low
 * seven bits of the sum of the first seven bytes. Periods and signed step counts have their own
 * byte layouts, handled by matching encode and decode pairs.
 */
#include "protocol.h"

#include <cmath>

namespace vexa::sim {

std::optional<Frame> DecodeFrame(const std::array<uint8_t, kFrameLength>& bytes) {
    unsigned sum = 0;
    for (int i = 0; i < kFrameLength - 1; ++i) sum += bytes[static_cast<size_t>(i)];
    // The sum covers bytes 0..6, address and flags included, and only its low seven bits are
    // compared.
    if ((sum & 0x7Fu) != bytes[7]) return std::nullopt;
    const uint8_t flags = bytes[6];
    if (flags > 0x0F) return std::nullopt;
    Frame frame;
    frame.address = bytes[0];
    frame.letter = bytes[1];
    for (int i = 0; i < 4; ++i) {
        const uint8_t folded = bytes[static_cast<size_t>(2 + i)];
        if (folded & 0x80) return std::nullopt;
        // Flag bit 3 belongs to P1 and bit 0 to P4: flags 0x09 restore bit 7 on P1 and P4.
        const bool high = (flags >> (3 - i)) & 1;
        frame.params[static_cast<size_t>(i)] = static_cast<uint8_t>(folded | (high ? 0x80 : 0x00));
    }
    return frame;
}

std::array<uint8_t, kFrameLength> EncodeFrame(uint8_t address, uint8_t letter,
                                              const std::array<uint8_t, 4>& params) {
    std::array<uint8_t, kFrameLength> out{};
    out[0] = address;
    out[1] = letter;
    uint8_t flags = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t p = params[static_cast<size_t>(i)];
        if (p > 0x7F) {
            // 8 >> i is the mirror of DecodeFrame's bit order: params 80 00 00 FF give bytes 00 00
            // 00 7F and flags 0x09.
            flags = static_cast<uint8_t>(flags | (8 >> i));
            p = static_cast<uint8_t>(p & 0x7F);
        }
        out[static_cast<size_t>(2 + i)] = p;
    }
    out[6] = flags;
    unsigned sum = 0;
    for (int i = 0; i < kFrameLength - 1; ++i) sum += out[static_cast<size_t>(i)];
    out[7] = static_cast<uint8_t>(sum & 0x7F);
    return out;
}

double DecodePeriod(uint8_t high, uint8_t low, uint8_t tenths) {
    return high * 256.0 + low + tenths / 10.0;
}

std::array<uint8_t, 3> EncodePeriodForReply(double period) {
    // Written as a negated comparison so that NaN, zero and negative periods all give three zeros.
    if (!(period > 0.0)) return {0, 0, 0};
    double whole = std::floor(period);
    long tenths = std::lround((period - whole) * 10.0);
    // Rounding can reach ten tenths: 12.96 gives whole 12 and tenths 10, which carry to 13 and 0.
    if (tenths >= 10) {
        whole += 1.0;
        tenths = 0;
    }
    // Integer parts above 65535 are clamped to 65535, while the tenths are kept.
    const auto integer = static_cast<uint32_t>(std::fmin(whole, 65535.0));
    return {static_cast<uint8_t>(integer >> 8), static_cast<uint8_t>(integer & 0xFF),
            static_cast<uint8_t>(tenths)};
}

int64_t DecodeStepCount(const std::array<uint8_t, 4>& params) {
    const int64_t magnitude = (int64_t{params[0] & 0x7F} << 24) | (int64_t{params[1]} << 16) |
                              (int64_t{params[2]} << 8) | int64_t{params[3]};
    // Sign and magnitude, not two's complement: 80 00 00 05 decodes to -5, and both 00 00 00 00
    // and 80 00 00 00 decode to zero.
    return (params[0] & 0x80) ? -magnitude : magnitude;
}

std::array<uint8_t, 4> EncodeStepCount(int64_t steps) {
    // Only the low 31 bits of the magnitude are sent: -5 encodes to 80 00 00 05.
    const uint64_t magnitude = static_cast<uint64_t>(steps < 0 ? -steps : steps);
    uint8_t p1 = static_cast<uint8_t>((magnitude >> 24) & 0x7F);
    if (steps < 0) p1 = static_cast<uint8_t>(p1 | 0x80);
    return {p1, static_cast<uint8_t>((magnitude >> 16) & 0xFF),
            static_cast<uint8_t>((magnitude >> 8) & 0xFF), static_cast<uint8_t>(magnitude & 0xFF)};
}

}  // namespace vexa::sim
