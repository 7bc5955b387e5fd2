#include "link/encoder_counts.h"

#include <array>
#include <optional>
#include <string>

#include "base/driver_error.h"
#include "base/text.h"
#include "link/protocol.h"

namespace vexa::link {

namespace {

uint8_t byte_of(uint32_t count, int k) { return static_cast<uint8_t>(count >> (8 * k)); }

bool near_carry(uint8_t value, int margin) { return value <= margin || value >= 255 - margin; }

// The line and what goes with each request on it.
struct Line {
    Link& link;
    const BeforeRequest& before_request;
};

uint8_t read_byte(const Line& line, uint8_t axis, int k, int& requests) {
    ++requests;
    if (line.before_request) line.before_request();
    return ReadEncoder(line.link, static_cast<uint8_t>(k), axis);
}

// The byte that a carry seen between two reads of it puts in force when `below` was read in
// between: a carry (counting up) before that read leaves a small byte below, a borrow (counting
// down) a large one. Empty when the byte moved by more than one.
std::optional<uint8_t> byte_when_below_was_read(uint8_t first, uint8_t second, uint8_t below) {
    const auto step = static_cast<int8_t>(static_cast<uint8_t>(second - first));
    if (step == 0) return first;
    if (step == 1) return below < 128 ? second : first;
    if (step == -1) return below >= 128 ? second : first;
    return std::nullopt;
}

// The count with byte k replaced by `value`, the bytes above moved by the carry this implies
// (the nearest count whose byte k is `value`).
uint32_t with_byte(uint32_t count, int k, uint8_t value) {
    const auto step = static_cast<int8_t>(static_cast<uint8_t>(value - byte_of(count, k)));
    return count + static_cast<uint32_t>(static_cast<int32_t>(step) * (int32_t{1} << (8 * k)));
}

uint32_t read_axis(const Line& line, uint8_t axis, int& requests) {
    uint32_t count = 0;
    for (int k = 3; k >= 0; --k) count |= static_cast<uint32_t>(read_byte(line, axis, k, requests)) << (8 * k);
    return count;
}

// Bytes 1 and 0 read again close together (byte 1, byte 0, byte 1), and the count they give,
// placed against the bytes above from the first reading. Bytes 2 and 3 are checked too when the
// byte below them was at a carry. Empty when a byte jumped.
std::optional<uint32_t> settled_count(const Line& line, uint8_t axis, uint32_t count, int& requests) {
    const uint8_t first = read_byte(line, axis, 1, requests);
    const uint8_t low = read_byte(line, axis, 0, requests);
    const uint8_t second = read_byte(line, axis, 1, requests);
    const auto byte1 = byte_when_below_was_read(first, second, low);
    if (!byte1) return std::nullopt;
    uint32_t settled = with_byte(count, 1, *byte1);
    settled = (settled & ~0xFFu) | low;
    // A carry out of byte 1 (or 2) between the first reading's bytes above shows as that byte read
    // at 0 or 255: the byte above is read again and placed the same way.
    uint8_t below = *byte1;
    for (int k = 2; k <= 3 && near_carry(byte_of(count, k - 1), 1); ++k) {
        const uint8_t again = read_byte(line, axis, k, requests);
        const auto step = static_cast<int8_t>(static_cast<uint8_t>(again - byte_of(settled, k)));
        if (step < -1 || step > 1) return std::nullopt;
        if ((step == 1 && below < 128) || (step == -1 && below >= 128)) settled = with_byte(settled, k, again);
        below = byte_of(settled, k);
    }
    return settled;
}

// Checks one axis's count read in the usual order, reading it again where a carry may have torn
// it; counts the requests and the corrections in `r`.
uint32_t checked_count(const Line& line, uint8_t axis, uint32_t count, const CountCheck& motion,
                       EncoderReading& r) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const CountMotion m = motion ? motion(axis, static_cast<int32_t>(count)) : CountMotion::Slow;
        if (m == CountMotion::Still) break;
        if (m == CountMotion::Slow && !near_carry(byte_of(count, 0), kCarryMarginSteps)) break;
        if (const auto settled = settled_count(line, axis, count, r.requests)) {
            const auto moved = static_cast<int32_t>(*settled - count);
            if (moved >= 128 || moved <= -128) ++r.corrected;
            return *settled;
        }
        count = read_axis(line, axis, r.requests);  // a byte jumped: read the whole count anew
    }
    return count;
}

}  // namespace

EncoderReading ReadCountsWithoutTear(Link& link, const CountCheck& motion,
                                     const BeforeRequest& before_request) {
    const Line line{link, before_request};
    EncoderReading r;
    std::array<uint32_t, 2> counts{};
    // The usual order: most significant byte first, axes alternating.
    for (int k = 3; k >= 0; --k)
        for (uint8_t axis = 0; axis < 2; ++axis)
            counts[axis] |= static_cast<uint32_t>(read_byte(line, axis, k, r.requests)) << (8 * k);
    for (uint8_t axis = 0; axis < 2; ++axis) counts[axis] = checked_count(line, axis, counts[axis], motion, r);
    r.ad = static_cast<int32_t>(counts[0]);
    r.dec = static_cast<int32_t>(counts[1]);
    return r;
}

int32_t ReadCountWithoutTear(Link& link, uint8_t axis) {
    const BeforeRequest none;
    const Line line{link, none};
    EncoderReading r;
    return static_cast<int32_t>(checked_count(line, axis, read_axis(line, axis, r.requests), {}, r));
}

int ReadAlphaDeltaEncoder(Link& link, int32_t& alpha, int32_t& delta,
                          const CountCheck& motion, const BeforeRequest& before_request) {
    Log& log = link.log();
    log.TraceInnerBegin("ReadAlphaDeltaEncoder");
    alpha = 0;
    delta = 0;
    try {
        const EncoderReading r = ReadCountsWithoutTear(link, motion, before_request);
        alpha = r.ad;
        delta = r.dec;
        if (r.requests != 8)
            log.LogTagged("ReadAlphaDeltaEncoder", text::format("comptes vérifiés : %d requêtes, %d corrigé(s) d'une retenue",
                                                                r.requests, r.corrected));
    } catch (const std::exception& e) {
        log.LogTagged("ReadAlphaDeltaEncoder", std::string("Exception dans ReadAlphaDeltaEncoder : ") + e.what());
        log.LogTagged("ReadAlphaDeltaEncoder", text::format(" %d , %d", alpha, delta));
        log.TraceInnerEnd("ReadAlphaDeltaEncoder");
        return -1;
    }
    log.LogTagged("ReadAlphaDeltaEncoder", text::format(" %d , %d", alpha, delta));
    log.TraceInnerEnd("ReadAlphaDeltaEncoder");
    return 0;
}

}  // namespace vexa::link
