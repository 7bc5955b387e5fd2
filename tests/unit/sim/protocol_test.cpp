/*
 * Checks the controller's eight-byte frame codec and its number encodings. A frame carries an
 * address, a command letter and four parameters, with each parameter's bit 7 moved into a flag
 * byte, then a 7-bit checksum. Step counts travel as sign and magnitude, and reply periods as a
 * high byte, a low byte and tenths.
 */
#include <gtest/gtest.h>

#include "protocol.h"

namespace vexa::sim {
namespace {

using Bytes8 = std::array<uint8_t, kFrameLength>;

struct FrameCase {
    uint8_t address;
    uint8_t letter;
    std::array<uint8_t, 4> params;
    Bytes8 wire;
};

TEST(SimProtocol, FramesMatchTheWireFormatBothWays) {
    // The last byte is the sum of the first seven masked to 7 bits, so 0xE0 + 0x50 = 0x130 gives
    // 0x30. In the 'p' case, 0x80 and 0xE8 lose bit 7, which sets flag bits 0 and 3 and gives
    // 0x09.
    const FrameCase cases[] = {
        {0xE0, 'P', {0, 0, 0, 0}, {0xE0, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30}},
        {0xE1, 'p', {0x80, 0x00, 0x03, 0xE8}, {0xE1, 0x70, 0x00, 0x00, 0x03, 0x68, 0x09, 0x45}},
        {0xE0, 'L', {0x2F, 0x01, 0x00, 0x00}, {0xE0, 0x4C, 0x2F, 0x01, 0x00, 0x00, 0x00, 0x5C}},
        {0xE0, 'V', {0, 0, 0, 0}, {0xE0, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeFrame(c.address, c.letter, c.params), c.wire);
        const auto decoded = DecodeFrame(c.wire);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->address, c.address);
        EXPECT_EQ(decoded->letter, c.letter);
        EXPECT_EQ(decoded->params, c.params);
    }
}

TEST(SimProtocol, RejectsFramesThatDoNotCheckOut) {
    const Bytes8 good = EncodeFrame(0xE0, 'R', {0x2D, 0xA6, 8, 1});
    ASSERT_TRUE(DecodeFrame(good).has_value());

    Bytes8 bad_sum = good;
    // Adding one modulo 128 keeps the checksum a 7-bit value but makes it wrong.
    bad_sum[7] = static_cast<uint8_t>((bad_sum[7] + 1) & 0x7F);
    Bytes8 unfolded = good;  // a parameter byte with bit 7 set: not folded
    unfolded[3] = static_cast<uint8_t>(unfolded[3] | 0x80);
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i) sum += unfolded[static_cast<size_t>(i)];
    // The checksum is recomputed, so only the unfolded byte can cause the rejection.
    unfolded[7] = static_cast<uint8_t>(sum & 0x7F);
    Bytes8 big_flags = EncodeFrame(0xE0, 'R', {0, 0, 0, 0});
    big_flags[6] = 0x10;
    // Flag bit 4 has no parameter, and the checksum is raised by the same 0x10 so the flag is the
    // only fault.
    big_flags[7] = static_cast<uint8_t>((big_flags[7] + 0x10) & 0x7F);

    EXPECT_FALSE(DecodeFrame(bad_sum).has_value());
    EXPECT_FALSE(DecodeFrame(unfolded).has_value());
    EXPECT_FALSE(DecodeFrame(big_flags).has_value());
}

TEST(SimProtocol, StepCountsTravelAsSignAndMagnitude) {
    const std::pair<int64_t, std::array<uint8_t, 4>> cases[] = {
        {-1, {0x80, 0x00, 0x00, 0x01}},
        {-1000, {0x80, 0x00, 0x03, 0xE8}},
        {4608000, {0x00, 0x46, 0x50, 0x00}},
        {0x7FFFFFFF, {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    // Bit 31 holds the sign and the rest the magnitude, so -1000 becomes 0x80 followed by
    // 0x0003E8.
    for (const auto& [steps, params] : cases) {
        EXPECT_EQ(EncodeStepCount(steps), params) << steps;
        EXPECT_EQ(DecodeStepCount(params), steps);
    }
}

TEST(SimProtocol, ReplyPeriodsReadBackAsHighLowPlusTenths) {
    for (const double period : {11686.75, 11687.0, 6250.0, 12.96, 65535.04}) {
        const auto b = EncodePeriodForReply(period);
        EXPECT_NEAR(DecodePeriod(b[0], b[1], b[2]), period, 0.05) << period;
    }
    EXPECT_EQ(EncodePeriodForReply(0.0), (std::array<uint8_t, 3>{0, 0, 0}));
    // 0x2DA6 is 11686, and 8 tenths add 0.8.
    EXPECT_DOUBLE_EQ(DecodePeriod(0x2D, 0xA6, 8), 11686.8);
}

}  // namespace
}  // namespace vexa::sim
