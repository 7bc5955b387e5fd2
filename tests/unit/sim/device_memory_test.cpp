// Parameter memory, PEC table, version texts, the 'r' status and the firmware loader.
#include <string>

#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

using DeviceMemory = SimFixture;

// The one-byte reply of an accepted command that returns no data, compared against by value in the
// tests below.
std::vector<uint8_t> Ack() { return {kAck}; }

TEST_F(DeviceMemory, DefaultBlockDescribesAWorkingMount) {
    for (int device = 0; device < 2; ++device) {
        const auto reply = frame(device, 'K', {}, kBlockLength);
        ASSERT_EQ(reply.size(), 49u);
        ASSERT_EQ(reply[0], kAck);
        // Maps a block address to its reply index: reply[0] is the acknowledge, so address a sits
        // at a + 1. For example, b(28) reads reply[29].
        const auto b = [&](int a) { return reply[static_cast<size_t>(a + 1)]; };
        // The teeth word is stored high byte first at addresses 28 and 29. 180 teeth × 25600 steps
        // gives 4608000 steps per axis turn.
        EXPECT_EQ((b(28) * 256 + b(29)) * 25600, 4608000) << "180 teeth";
        // The tracking period is a word stored low byte first at addresses 0 and 1, plus tenths at
        // address 2. 625000 divided by the period gives steps per second. The default 11686.8
        // gives about 53.48 steps/s, within 0.001 of 4608000 / 86164.0905.
        const double tracking = 625000.0 / (b(1) * 256 + b(0) + b(2) / 10.0);
        EXPECT_NEAR(tracking, 4608000.0 / 86164.0905, 0.001) << "sidereal for 180 teeth";
        // The correction words divide 625000 directly. The plus speed comes out at 1.5× tracking
        // (about 80.2 steps/s) and the minus speed at 0.5× (about 26.7 steps/s).
        EXPECT_NEAR(625000.0 / (b(4) * 256 + b(3)), 1.5 * tracking, 0.01);
        EXPECT_NEAR(625000.0 / (b(6) * 256 + b(5)), 0.5 * tracking, 0.01);
        // The centring and fast words are scaled by 8 and 32. 625000 / 5000 × 8 = 1000 and 625000
        // / 1000 × 32 = 20000 steps/s.
        EXPECT_DOUBLE_EQ(625000.0 / (b(8) * 256 + b(7)) * 8, 1000.0);
        EXPECT_DOUBLE_EQ(625000.0 / (b(10) * 256 + b(9)) * 32, 20000.0);
    }
}

TEST_F(DeviceMemory, WriteStoresTwoBytesAndReadsComeBackByteByByte) {
    // 'L' takes an address, then the low byte and the high byte. Both bytes are stored, at the
    // address and the one after it.
    ASSERT_EQ(frame(1, 'L', {0x09, 0xD0, 0x07, 0}), Ack());  // fast-slewing word 2000
    EXPECT_EQ(frame(1, 'J', {0x09}, 1), (std::vector<uint8_t>{kAck, 0xD0}));
    EXPECT_EQ(frame(1, 'J', {0x0A}, 1), (std::vector<uint8_t>{kAck, 0x07}));
    // 0x03 is the high byte of device 0's default fast word 1000 (0x03E8). This shows the write
    // reached device 1 only.
    EXPECT_EQ(frame(0, 'J', {0x0A}, 1), (std::vector<uint8_t>{kAck, 0x03})) << "device 0 unchanged";
    const auto block = frame(1, 'K', {}, kBlockLength);
    // block.at(10) holds address 9, because of the acknowledge offset.
    EXPECT_EQ(block.at(10), 0xD0);
    EXPECT_EQ(block.at(11), 0x07);
    // A byte value goes with a high byte of 0, as the driver sends it: teeth 360 = 0x0168.
    ASSERT_EQ(frame(1, 'L', {0x1C, 0x01, 0, 0}), Ack());
    // Each write also stores its zero high byte at the next address. The write to 0x1C therefore
    // zeroes 0x1D first, and this second write must come after it to leave 0x68 there.
    ASSERT_EQ(frame(1, 'L', {0x1D, 0x68, 0, 0}), Ack());
    const auto teeth = frame(1, 'K', {}, kBlockLength);
    // teeth.at(29) is address 28, the high byte, giving 0x01 × 256 + 0x68 = 360.
    EXPECT_EQ(teeth.at(29) * 256 + teeth.at(30), 360);
}

TEST_F(DeviceMemory, NewFastSpeedAppliesToTheNextMove) {
    ASSERT_EQ(frame(1, 'L', {0x09, 0xD0, 0x07, 0}), Ack());  // 32 * 625000 / 2000 = 10000 steps/s
    ASSERT_EQ(frame(1, 'L', {0x0B, 0x03, 0, 0}), Ack());     // brusque: 80000 steps/s^2
    // 'X' runs the axis continuously at fast speed. With the direction byte left at 0, the count
    // decreases.
    ASSERT_EQ(frame(1, 'X'), Ack());
    // The first second absorbs the ramp, which lasts 10000 / 80000 = 0.125 s. The second second is
    // then at full speed.
    clock.advance_ms(1000);
    const int32_t before = line->encoder_count(1);
    clock.advance_ms(1000);
    EXPECT_NEAR(before - line->encoder_count(1), 10000, 1);
}

TEST_F(DeviceMemory, PecTableWordsLiveFrom0x31AndEraseClearsThem) {
    // Slot 0 of the PEC table is the word at 0x31. Slot 99 is at 0x31 + 2 × 99 = 0xF7, here
    // written as 0xFFFE.
    ASSERT_EQ(frame(0, 'L', {0x31, 0x34, 0x12, 0}), Ack());
    ASSERT_EQ(frame(0, 'L', {0xF7, 0xFE, 0xFF, 0}), Ack());
    EXPECT_EQ(frame(0, 'J', {0x31}, 1).at(1), 0x34);
    EXPECT_EQ(frame(0, 'J', {0x32}, 1).at(1), 0x12);
    EXPECT_EQ(frame(0, 'J', {0xF8}, 1).at(1), 0xFF);
    // pec_word reads a slot as a signed 16-bit value, so 0xFFFE comes back as -2.
    EXPECT_EQ(line->with_device(0, [](Device& d) { return d.memory().pec_word(99); }), -2);
    ASSERT_EQ(frame(0, 'e'), Ack());
    for (const uint8_t a : {0x31, 0x32, 0xF7, 0xF8}) EXPECT_EQ(frame(0, 'J', {a}, 1).at(1), 0) << int{a};
}

TEST_F(DeviceMemory, VersionTextPerDeviceEndsWithACarriageReturn) {
    // Only device 1 is changed, so device 0 keeps the default text.
    line->set_version(1, "VEXAII V2.9.3");
    // 14 bytes are 13 characters plus the carriage return. The reply also carries the leading
    // acknowledge, which the comparisons below skip.
    const auto v0 = frame(0, 'V', {}, 14);
    const auto v1 = frame(1, 'V', {}, 14);
    EXPECT_EQ(std::string(v0.begin() + 1, v0.end()), std::string("VEXAII V2.7.1\r"));
    EXPECT_EQ(std::string(v1.begin() + 1, v1.end()), std::string("VEXAII V2.9.3\r"));
}

TEST_F(DeviceMemory, StatusReplyFollowsTheWormAndThePecState) {
    set_direction(0, true);
    // Seven whole worm turns plus 25500 steps put the worm at 25500. With 256-step slots, that is
    // slot 99.
    line->set_encoder_count(0, 25600 * 7 + 25500);
    auto r = frame(0, 'r', {}, 10);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[4], 99) << "PEC index";
    EXPECT_NEAR(r[5] * 256 + r[6], 25500, 1) << "PEC counter";
    EXPECT_EQ((r[7] * 256 + r[8]) * 2, 0) << "next correction at the next slot boundary";
    EXPECT_EQ(r[9], 0);
    clock.advance_ms(5000);  // 267 steps of tracking: past the worm's zero
    r = frame(0, 'r', {}, 10);
    EXPECT_EQ(r[4], 0);
    // 5 s × 53.48 steps/s ≈ 267 steps, so the counter wraps to about 25500 + 267 − 25600 ≈ 167, in
    // slot 0.
    EXPECT_NEAR(r[5] * 256 + r[6], 25500 + 5 * 625000.0 / 11686.8 - 25600, 2);
    EXPECT_EQ((r[7] * 256 + r[8]) * 2, 256);
    // Writing 1 at address 0x2F switches playback on. The PEC state byte, r[9], then reads 1.
    ASSERT_EQ(frame(0, 'L', {0x2F, 1, 0, 0}), Ack());
    EXPECT_EQ(frame(0, 'r', {}, 10).at(9), 1);
}

TEST_F(DeviceMemory, RecordingStoresGuideCorrectionsAndPlaybackRepeatsThem) {
    set_direction(0, true);
    // This starts 100 steps before the worm's zero, so 'E' first has to wait for it.
    line->set_encoder_count(0, 25600 - 100);
    ASSERT_EQ(frame(0, 'E'), Ack());
    EXPECT_EQ(frame(0, 'r', {}, 10).at(9), 2) << "waiting for the worm's zero";
    // 3 s of tracking is about 160 steps, which passes the zero at 100. The state byte moves from
    // 2 (waiting) to 3 (recording).
    clock.advance_ms(3000);  // 160 steps: recording starts at the zero
    EXPECT_EQ(frame(0, 'r', {}, 10).at(9), 3);
    // Guide with the "plus" speed while the worm is in slot 1 (steps 256..511).
    line->set_encoder_count(0, 25600 + 300);
    ASSERT_EQ(frame(0, 'D'), Ack());
    clock.advance_ms(1000);  // 1.5x tracking for one second: half a second of extra steps
    ASSERT_EQ(frame(0, 'S'), Ack());
    // 600 s × 53.48 ≈ 32000 steps, which is more than the 25600-step turn, so the recording has
    // ended.
    clock.advance_ms(600 * 1000);  // past the end of the worm turn
    EXPECT_EQ(frame(0, 'r', {}, 10).at(9), 0) << "recording over, playback off";
    const int16_t word = line->with_device(0, [](Device& d) { return d.memory().pec_word(1); });
    // One second at 1.5× gives about 0.5 × 53.48 ≈ 26.7 extra steps, stored in slot 1.
    EXPECT_NEAR(word, 0.5 * 625000.0 / 11686.8, 1.5);
    // The guided second ran from worm step 300 to about 380, never reaching slot 2 at 512, so slot
    // 2 stays 0.
    EXPECT_EQ(line->with_device(0, [](Device& d) { return d.memory().pec_word(2); }), 0);

    ASSERT_EQ(frame(0, 'L', {0x2F, 1, 0, 0}), Ack());
    // Worm position 266 is in slot 1, so playback scales the base rate by 1 + word / 256.
    line->set_encoder_count(0, 2 * 25600 + 256 + 10);
    EXPECT_NEAR(line->base_rate(0), 625000.0 / 11686.8 * (1.0 + word / 256.0), 1e-9);
    line->set_encoder_count(0, 2 * 25600 + 512 + 10);
    EXPECT_NEAR(line->base_rate(0), 625000.0 / 11686.8, 1e-9);
}

TEST_F(DeviceMemory, FirmwareLoaderTakesRecordsUntilItsEnd) {
    ASSERT_EQ(frame(1, 'M'), Ack());
    EXPECT_TRUE(exchange({0xE1, 0xFF}, 1).empty()) << "the loader does not speak the framed protocol";
    // 0xF1 is the loader handshake for device 1.
    EXPECT_EQ(exchange({0xF1}, 1), std::vector<uint8_t>{kLoaderReady});
    // Four data bytes go to word address 0x0010. The checksum 0x14 is the low byte of 0x34 + 0x12
    // + 0x78 + 0x56 = 0x114.
    const std::vector<uint8_t> record = {0xE3, 0x00, 0x10, 0x04, 0x14, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(exchange(record, 2), (std::vector<uint8_t>{kLoaderRecordAccepted, kLoaderDone}));
    auto bad = record;
    // A zeroed checksum no longer matches, so the record is answered with the accepted marker
    // followed by a NAK.
    bad[4] = 0;
    EXPECT_EQ(exchange(bad, 2), (std::vector<uint8_t>{kLoaderRecordAccepted, kNak}));
    EXPECT_EQ(exchange({kLoaderEnd}, 1), std::vector<uint8_t>{kLoaderDone});
    const auto words = line->with_device(1, [](Device& d) { return d.loaded_words(); });
    // Each word takes its first byte as the high byte: 0x34, 0x12 becomes 0x3412 at 0x10, and the
    // next pair lands at 0x11.
    EXPECT_EQ(words.at(0x10), 0x3412);
    EXPECT_EQ(words.at(0x11), 0x7856);
    // After the end instruction, device 1 answers status again. Device 0 never left service.
    EXPECT_EQ(raw(1, kRawStatus), kStatusIdle) << "back in service";
    EXPECT_EQ(raw(0, kRawStatus), kStatusIdle);
}

}  // namespace
}  // namespace vexa::sim::testing
