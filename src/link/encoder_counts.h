// Both encoder counts read without a torn value. The controller gives a count one byte at a time
// while the axis moves, most significant byte first, so a carry out of the low byte between the
// reads of bytes 1 and 0 gives a count off by 256 steps (65536 for a carry out of byte 1 between
// bytes 2 and 1). The eight byte requests stay as they are; an axis is checked only when its low
// byte lies near a carry or when the caller finds the count inconsistent (the axis moves fast),
// and never when the caller finds it unchanged since its last reading (an axis that stood still
// has no carry to tear its count, whatever its low byte: a declination axis at rest on a count
// such as 0 costs no extra request):
// byte 1 is then read once more. When it moved by one, the carry happened between the two reads
// of byte 1, and the low byte read in between tells on which side of it: a carry before the low
// byte was read leaves a small low byte (large when counting down). The travel during those
// reads must stay under half a byte (128 steps), which holds up to the fastest slews.
//
// Every reading of a count goes through here: the position poll, the calibration's reference
// and the diagnostic tool.
#pragma once
#include <cstdint>
#include <functional>

#include "link/link.h"

namespace vexa::link {

// A low byte within this many steps of a carry may have been read after one.
inline constexpr int kCarryMarginSteps = 8;

struct EncoderReading {
    int32_t ad = 0;
    int32_t dec = 0;
    int requests = 0;   // encoder-byte requests made: 8 when nothing needed a check
    int corrected = 0;  // counts set right for a carry that fell between two byte reads
};

// What the caller knows of an axis's count from its last reading.
enum class CountMotion {
    Still,  // the count is that of the last reading: no carry fell inside this one, no check
    Slow,   // within what the axis reaches at its slow speeds: checked when its low byte is near a carry
    Fast,   // beyond: checked whatever its low byte
};

// `motion(axis, count)`: how the count stands against the caller's last reading; empty: every
// count is taken as Slow.
using CountCheck = std::function<CountMotion(uint8_t axis, int32_t count)>;

// Called before each encoder-byte request (the poll holds back while a guide pulse's stop is due).
using BeforeRequest = std::function<void()>;

// Both counts, most significant byte first with the axes alternating, then checked. Raises
// DriverError when a byte cannot be read.
EncoderReading ReadCountsWithoutTear(Link& link, const CountCheck& motion,
                                     const BeforeRequest& before_request = {});

// One axis's count, read and checked the same way. Raises DriverError when a byte cannot be read.
int32_t ReadCountWithoutTear(Link& link, uint8_t axis);

// Both counts as above, logged; 0 on success, -1 when a byte could not be read (logged, not
// raised), both counts 0 then.
int ReadAlphaDeltaEncoder(Link& link, int32_t& alpha, int32_t& delta,
                          const CountCheck& motion = {}, const BeforeRequest& before_request = {});

}  // namespace vexa::link
