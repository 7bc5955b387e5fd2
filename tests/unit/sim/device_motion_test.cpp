// The simulated axes: relative moves, continuous moves, tracking, stops and the park flag,
// observed through the wire protocol on a fake clock.
#include <cmath>

#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

// This is about 53.48 steps/s. The DEC sign conventions below use it as well.
constexpr double kTrackingRate = 625000.0 / 11686.8;  // default block: word 11686, 8 tenths
constexpr double kFast = 20000.0;
constexpr double kCentring = 1000.0;
constexpr double kCorrectionPlus = 625000.0 / 7791.0;
constexpr double kCorrectionMinus = 625000.0 / 23374.0;

using DeviceMotion = SimFixture;

// One relative move: the axis, its direction byte, and the signed step count sent with 'p'.
struct RelativeCase {
    int device;
    bool reversed;
    int64_t steps;
};

TEST_F(DeviceMotion, RelativeMoveAtFastSpeedEndsShiftedByItsCountAndIdle) {
    ASSERT_EQ(frame(0, 'P'), std::vector<uint8_t>{kAck});  // RA not tracking: only the move counts
    // The cases include a whole RA turn (4608000 steps) and a 7-step move, for which the running
    // check below is skipped.
    const RelativeCase cases[] = {
        {1, false, 1000}, {1, true, 1000}, {1, true, -250000}, {1, false, -7},
        {0, true, 4608000}, {0, false, 123457},
    };
    for (const auto& c : cases) {
        set_direction(c.device, c.reversed);
        const int32_t before = read_count(c.device);
        move_steps(c.device, c.steps);
        // Only moves longer than 100 steps are required to still be running right after the
        // command.
        if (std::llabs(c.steps) > 100) {
            EXPECT_FALSE(idle(c.device)) << c.steps;
        }
        ASSERT_TRUE(wait_idle(c.device, 600.0)) << c.steps;
        // A direction byte of 1 moves the count by +steps and a byte of 0 by −steps. For example,
        // {1, false, -7} must end 7 counts higher.
        const int64_t expected = (c.reversed ? 1 : -1) * c.steps;
        EXPECT_EQ(read_count(c.device) - before, expected) << "device " << c.device << " steps " << c.steps;
    }
}

TEST_F(DeviceMotion, RelativeMoveFollowsItsSpeedAndAcceleration) {
    // Acceleration code 1: 10000 steps/s^2, so 2 s to reach 20000 steps/s and 2 s to stop;
    // 200000 steps take 4 s of ramps and 8 s at full speed.
    set_direction(1, true);
    const int32_t before = line->encoder_count(1);
    move_steps(1, 200000);
    const double start = clock.seconds();
    clock.advance_ms(2000);
    EXPECT_NEAR(line->encoder_count(1) - before, 20000, 100);  // ramp to full speed
    clock.advance_ms(4000);
    EXPECT_NEAR(line->encoder_count(1) - before, 20000 + 80000, 100);
    // Jump to 11.9 s after the start, whatever time the earlier reads cost. This is 0.1 s before
    // the planned 12 s end, so the axis must still be moving.
    clock.advance_us(static_cast<int64_t>((start + 11.9 - clock.seconds()) * 1e6));
    EXPECT_TRUE(line->moving(1));
    clock.advance_ms(200);
    EXPECT_FALSE(line->moving(1));
    // The move lands exactly on its count, with no rounding drift from the ramps.
    EXPECT_EQ(line->encoder_count(1) - before, 200000);
}

TEST_F(DeviceMotion, TrackingForAnHourMovesTheRaEncoderByTheRateTimes3600) {
    for (const bool reversed : {false, true}) {
        set_direction(0, reversed);
        const int32_t before = line->encoder_count(0);
        clock.advance_ms(3600 * 1000);
        const double moved = line->encoder_count(0) - before;
        // About 53.48 × 3600 ≈ 192530 steps, signed by the direction byte.
        EXPECT_NEAR(moved, (reversed ? 1 : -1) * kTrackingRate * 3600.0, 1.0);
        EXPECT_TRUE(idle(0)) << "tracking is not slewing";
    }
}

struct ContinuousCase {
    uint8_t letter;
    double velocity;  // motor steps per second, + for group A
    // True when the status reports the axis as moving. The guiding speeds run without that.
    bool slewing;
};

TEST_F(DeviceMotion, ContinuousMovesRunAtTheSpeedOfTheirCodeOnTheDecAxis) {
    const ContinuousCase cases[] = {
        {'X', kFast, true}, {'W', -kFast, true}, {'G', kCentring, true}, {'F', -kCentring, true},
        {'D', kCorrectionPlus, false}, {'Q', -kCorrectionMinus, false},
    };
    for (const bool reversed : {false, true}) {
        set_direction(1, reversed);
        for (const auto& c : cases) {
            ASSERT_EQ(frame(1, c.letter), std::vector<uint8_t>{kAck});
            clock.advance_ms(3000);  // past any acceleration ramp
            const int32_t before = line->encoder_count(1);
            clock.advance_ms(1000);
            // With direction byte 0, group A letters lower the DEC count. With byte 1, they raise
            // it.
            const double sign = reversed ? 1.0 : -1.0;
            EXPECT_NEAR(line->encoder_count(1) - before, sign * c.velocity, 1.0) << c.letter;
            EXPECT_EQ(idle(1), !c.slewing) << c.letter;
            if (c.slewing) {
                // Slews end through the raw stop-slewing request with a deceleration. The guiding
                // speeds end with 'S'.
                EXPECT_EQ(raw(1, kRawStopSlewing), kAck);
                EXPECT_TRUE(wait_idle(1, 5.0)) << c.letter;
            } else {
                EXPECT_EQ(frame(1, 'S'), std::vector<uint8_t>{kAck});
            }
            const int32_t stopped = line->encoder_count(1);
            clock.advance_ms(1000);
            // A full second after the stop, the count must not have changed at all.
            EXPECT_EQ(line->encoder_count(1), stopped) << c.letter << " still moves after its stop";
        }
    }
}

TEST_F(DeviceMotion, RaGuidingSpeedsReplaceTrackingWithoutReversingIt) {
    set_direction(0, true);
    const std::pair<uint8_t, double> cases[] = {{'D', kCorrectionPlus}, {'Q', kCorrectionMinus}};
    for (const auto& [letter, rate] : cases) {
        ASSERT_EQ(frame(0, letter), std::vector<uint8_t>{kAck});
        // The guide rate replaces the base rate outright. Its sign stays that of tracking, so RA
        // slows down instead of reversing.
        EXPECT_NEAR(line->base_rate(0), rate, 1e-9);
        EXPECT_TRUE(idle(0));
        ASSERT_EQ(frame(0, 'S'), std::vector<uint8_t>{kAck});
        EXPECT_NEAR(line->base_rate(0), kTrackingRate, 1e-9);
    }
}

TEST_F(DeviceMotion, HaltParksAndOwnRateUnparks) {
    // Byte 10 of the 'r' reply is the park flag. Bytes 1 to 3 hold the step period as high byte,
    // low byte and tenths.
    auto status = [this] { return frame(0, 'r', {}, 10); };
    EXPECT_EQ(status().at(10), 0);
    ASSERT_EQ(frame(0, 'P'), std::vector<uint8_t>{kAck});
    auto r = status();
    EXPECT_EQ(r.at(10), 1) << "park flag";
    EXPECT_EQ(r.at(1), 0);
    // A halted device reports a zero period.
    EXPECT_EQ(r.at(2), 0) << "no step period while halted";
    const int32_t halted = line->encoder_count(0);
    // A rate sent to a parked device is kept but does not move it.
    ASSERT_EQ(frame(0, 'R', {0x18, 0x6A, 0, 1}), std::vector<uint8_t>{kAck});
    clock.advance_ms(10000);
    EXPECT_EQ(line->encoder_count(0), halted);

    // 'N' clears the park flag and restores the block's tracking period. It does not restore the
    // rate sent while parked.
    ASSERT_EQ(frame(0, 'N'), std::vector<uint8_t>{kAck});
    r = status();
    EXPECT_EQ(r.at(10), 0);
    EXPECT_DOUBLE_EQ(r.at(1) * 256 + r.at(2) + r.at(3) / 10.0, 11686.8) << "back on the block's rate";
    // Period 0x186A = 6250, and 625000 / 6250 = 100 steps/s.
    ASSERT_EQ(frame(0, 'R', {0x18, 0x6A, 0, 1}), std::vector<uint8_t>{kAck});
    r = status();
    EXPECT_DOUBLE_EQ(r.at(1) * 256 + r.at(2) + r.at(3) / 10.0, 6250.0);
    EXPECT_NEAR(line->base_rate(0), 100.0, 1e-9);
}

TEST_F(DeviceMotion, StopAllSequenceLeavesBothAxesStill) {
    set_direction(1, true);
    ASSERT_EQ(frame(1, 'R', {0x18, 0x6A, 0, 1}), std::vector<uint8_t>{kAck});  // DEC drifts at 100/s
    clock.advance_ms(1000);
    EXPECT_TRUE(idle(1)) << "a rate is not a slew";
    // The stop-all sequence halts RA with 'P' and gives DEC a zero rate.
    ASSERT_EQ(frame(0, 'P'), std::vector<uint8_t>{kAck});
    ASSERT_EQ(frame(1, 'R', {0, 0, 0, 0}), std::vector<uint8_t>{kAck});
    const int32_t ra = line->encoder_count(0);
    const int32_t dec = line->encoder_count(1);
    clock.advance_ms(60000);
    EXPECT_EQ(line->encoder_count(0), ra);
    EXPECT_EQ(line->encoder_count(1), dec);
}

TEST_F(DeviceMotion, StopSlewingEndsARelativeMoveWithADeceleration) {
    set_direction(1, true);
    const int32_t before = line->encoder_count(1);
    move_steps(1, 1000000);
    clock.advance_ms(5000);  // at full speed
    EXPECT_EQ(raw(1, kRawStopSlewing), kAck);
    EXPECT_FALSE(idle(1)) << "decelerating";
    ASSERT_TRUE(wait_idle(1, 5.0));
    const int32_t moved = line->encoder_count(1) - before;
    // Before the stop, 2 s of ramp (20000 steps) and 3 s at full speed (60000) have run. The
    // deceleration then adds more.
    EXPECT_GT(moved, 60000);
    EXPECT_LT(moved, 1000000);
}

}  // namespace
}  // namespace vexa::sim::testing
