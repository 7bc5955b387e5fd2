// Encoder counts never torn by a carry between byte reads: thousands of readings at random
// phases, while tracking and while slewing, against the simulator's own count before and after
// each reading. The plain most-significant-first reading is run alongside to show the fault. The
// calibration's reference and the diagnostic tool's single-axis reading are checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "position/calibration.h"
#include "base/locks.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "axis/moves.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::link {
namespace {

using motion::testing::MotionFixture;

struct Tally {
    int readings = 0, torn = 0, requests = 0;
};

// A count is torn when it lies outside what the axis held during the reading.
bool outside(int32_t value, int32_t before, int32_t after) {
    return value < std::min(before, after) || value > std::max(before, after);
}

// Counts put next to a carry of byte 0 or byte 1, on a random side (the axis may count either
// way), then a random wait so that the carry falls anywhere in the reading. With `anywhere`, the
// counts are uniformly random instead, as a tracking poll meets them.
void random_phase(MotionFixture& f, std::mt19937& random, bool slewing, bool anywhere) {
    std::uniform_int_distribution<int32_t> base(-2000000, 2000000);
    std::uniform_int_distribution<int> near(0, slewing ? 600 : 2);
    std::uniform_int_distribution<int> wait_us(0, slewing ? 30000 : 40000);
    for (int axis = 0; axis < 2; ++axis) {
        const int32_t carry_at = (base(random) & ~0xFFFF) + (random() % 2 ? 0x10000 : 0x100 * (1 + random() % 200));
        const int side = random() % 2 ? 1 : -1;
        f.line->set_encoder_count(axis, anywhere ? base(random) : carry_at + side * near(random));
    }
    f.clock().advance_us(wait_us(random));
}

template <class Read>
Tally run(bool slewing, int readings, Read read, bool anywhere = false) {
    MotionFixture f;
    std::mt19937 random(slewing ? 7 : 3);
    if (slewing) {
        motion::MoveTelescope(f.state(), 3, 0, false);  // both axes at the fast speed
        motion::MoveTelescope(f.state(), 1, 0, false);
        f.clock().advance_ms(3000);                     // past the acceleration
    }
    Tally t;
    for (int i = 0; i < readings; ++i) {
        random_phase(f, random, slewing, anywhere);
        const int32_t before[2] = {f.line->encoder_count(0), f.line->encoder_count(1)};
        int32_t ad = 0, dec = 0;
        t.requests += read(f, ad, dec);
        const int32_t after[2] = {f.line->encoder_count(0), f.line->encoder_count(1)};
        ++t.readings;
        t.torn += outside(ad, before[0], after[0]) + outside(dec, before[1], after[1]);
    }
    return t;
}

// The eight byte reads alone, most significant byte first with the axes alternating: the
// reading that tears.
int plain(MotionFixture& f, int32_t& ad, int32_t& dec) {
    uint32_t counts[2] = {0, 0};
    for (int k = 3; k >= 0; --k)
        for (uint8_t axis = 0; axis < 2; ++axis)
            counts[axis] |= static_cast<uint32_t>(ReadEncoder(f.state().link,
                                                              static_cast<uint8_t>(k), axis))
                            << (8 * k);
    ad = static_cast<int32_t>(counts[0]);
    dec = static_cast<int32_t>(counts[1]);
    return 8;
}

int without_tear(MotionFixture& f, int32_t& ad, int32_t& dec, bool slewing) {
    const EncoderReading r = ReadCountsWithoutTear(f.state().link,
                                                   [&](uint8_t, int32_t) {
                                                       return slewing ? CountMotion::Fast : CountMotion::Slow;
                                                   });
    ad = r.ad;
    dec = r.dec;
    return r.requests;
}

TEST(EncoderRead, NoTornCountWhileTrackingOrSlewing) {
    for (const bool slewing : {false, true}) {
        SCOPED_TRACE(slewing ? "slewing" : "tracking");
        const int n = 1500;
        const Tally before_fix = run(slewing, n, plain);
        const Tally fixed = run(slewing, n, [&](MotionFixture& f, int32_t& a, int32_t& d) { return without_tear(f, a, d, slewing); });
        std::printf("%s: %d readings, plain reading %d torn, checked reading %d torn, %.2f requests a reading\n",
                    slewing ? "slewing" : "tracking", n, before_fix.torn, fixed.torn,
                    static_cast<double>(fixed.requests) / fixed.readings);
        EXPECT_GT(before_fix.torn, 0) << "the phases chosen make the plain reading tear";
        EXPECT_EQ(fixed.torn, 0);
    }
    const Tally tracking = run(false, 1000, [&](MotionFixture& f, int32_t& a, int32_t& d) { return without_tear(f, a, d, false); },
                               true);
    std::printf("tracking at random phases: %.2f requests a reading, %d torn\n",
                static_cast<double>(tracking.requests) / tracking.readings, tracking.torn);
    EXPECT_EQ(tracking.torn, 0);
    EXPECT_LT(static_cast<double>(tracking.requests) / tracking.readings, 8.5) << "a tracking reading stays at its 8 requests";
}

TEST(EncoderRead, ATrackingReadingAwayFromACarryStaysAtEightRequests) {
    MotionFixture f;
    f.line->set_encoder_count(0, 0x12345680);
    f.line->set_encoder_count(1, -0x7F80);
    const EncoderReading r = ReadCountsWithoutTear(f.state().link, {});
    EXPECT_EQ(r.requests, 8);
    EXPECT_EQ(r.corrected, 0);
    EXPECT_NEAR(r.ad, 0x12345680, 2);
    EXPECT_NEAR(r.dec, -0x7F80, 2);
}

// A declination axis at rest on a count whose low byte sits at a carry (0 after power-up): the
// caller that knows the count unchanged since its last reading spares the check, the one that
// does not pays it.
TEST(EncoderRead, AnAxisAtRestIsCheckedOnlyWhenItsCountIsNotKnownUnchanged) {
    struct Case {
        const char* name;
        CountMotion dec_motion;
        bool extra_requests;
    };
    for (const Case c : {Case{"unchanged", CountMotion::Still, false}, Case{"slow", CountMotion::Slow, true}}) {
        SCOPED_TRACE(c.name);
        MotionFixture f;
        f.line->set_encoder_count(0, 0x12345680);
        f.line->set_encoder_count(1, 0);
        const EncoderReading r = ReadCountsWithoutTear(f.state().link, [&](uint8_t axis, int32_t) {
            return axis == 1 ? c.dec_motion : CountMotion::Slow;
        });
        EXPECT_EQ(r.requests > 8, c.extra_requests) << r.requests << " requests";
        EXPECT_EQ(r.dec, 0);
        EXPECT_NEAR(r.ad, 0x12345680, 2);
    }
}

// The calibration's reference is the counts read when it is made: a carry during that reading
// must not put it off by 256 steps, which would shift every later position by about 72".
TEST(EncoderRead, CalibrationReferenceIsNeverTorn) {
    const Tally t = run(false, 600, [](MotionFixture& f, int32_t& a, int32_t& d) {
        EXPECT_TRUE(position::CalibrateCodeursDevice(f.state(), 1.0, 0.5));
        const Guard guard(f.state().PositionLock);
        a = f.state().position.CalibCountAD;
        d = f.state().position.CalibCountDEC;
        return 0;
    });
    std::printf("calibration: %d references, %d torn\n", t.readings, t.torn);
    EXPECT_EQ(t.torn, 0);
}

// The diagnostic tool reads one axis at a time; the same carries must not tear it either.
TEST(EncoderRead, SingleAxisReadingIsNeverTorn) {
    const Tally t = run(false, 600, [](MotionFixture& f, int32_t& a, int32_t& d) {
        a = ReadCountWithoutTear(f.state().link, 0);
        d = ReadCountWithoutTear(f.state().link, 1);
        return 0;
    });
    std::printf("single axis: %d readings, %d torn\n", t.readings, t.torn);
    EXPECT_EQ(t.torn, 0);
}

}  // namespace
}  // namespace vexa::link
