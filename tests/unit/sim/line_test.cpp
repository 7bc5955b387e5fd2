// Framing, negative acknowledges, resynchronisation, faults, transcript and wire timing of the
// simulated line, through the in-process port on a fake clock.
#include <random>

#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

using LineTest = SimFixture;

// Builds the 8-byte frame for a device, whose address is kAddressBase plus the device number, as a
// vector so single bytes can be corrupted.
std::vector<uint8_t> Frame8(int device, uint8_t letter, std::array<uint8_t, 4> params = {}) {
    const auto f = EncodeFrame(static_cast<uint8_t>(kAddressBase + device), letter, params);
    return {f.begin(), f.end()};
}

TEST_F(LineTest, FramesThatDoNotCheckOutGetANegativeAcknowledge) {
    auto bad_sum = Frame8(0, 'P');
    // Flipping the lowest bit of the last byte breaks the frame's check.
    bad_sum[7] ^= 0x01;
    auto unfolded = Frame8(1, 'p', {0, 0, 0x03, 0x68});
    unfolded[5] |= 0x80;  // bit 7 left in a parameter byte
    auto flags = Frame8(1, 'p', {0x80, 0, 0x03, 0xE8});
    // Byte 6 is overwritten with a value that does not fit the parameters.
    flags[6] = 0x19;
    const std::vector<uint8_t> requests[] = {
        bad_sum, unfolded, flags,
        Frame8(0, 'Z'),                 // unknown letter
        {0xE1, 0xF7},                   // unknown raw request
    };
    for (const auto& request : requests) {
        EXPECT_EQ(exchange(request, 1), std::vector<uint8_t>{kNak}) << HexBytes(request);
    }
    // The DEC count is still 0, so none of the refused 'p' frames was carried out.
    EXPECT_EQ(line->encoder_count(1), 0) << "no refused frame moved anything";
    EXPECT_TRUE(idle(1));
}

TEST_F(LineTest, ResynchronisesOnTheNextAddressAfterGarbage) {
    std::vector<uint8_t> request = {0x00, 0x13, 0xE0, 0x9A, 0x55, 0xE7};  // noise, an address without a request
    const auto status = std::vector<uint8_t>{0xE1, 0xFF};
    request.insert(request.end(), status.begin(), status.end());
    // Only the one-byte status reply comes back. The noise and the lone address before it drew
    // nothing.
    EXPECT_EQ(exchange(request, 2), std::vector<uint8_t>{kStatusIdle});
    const auto t = line->transcript();
    ASSERT_FALSE(t.empty());
    // The last request in the transcript is exactly the status bytes, so the garbage was not glued
    // onto it.
    EXPECT_EQ(t[t.size() - 2].kind, TranscriptEntry::Kind::Request);
    EXPECT_EQ(t[t.size() - 2].bytes, status);
}

TEST_F(LineTest, FrameSplitOverSeveralWritesIsAnsweredOnceWhole) {
    const auto f = Frame8(0, 'V');
    // 3 + 5 bytes complete the frame. The device replies only once all 8 are in.
    port.write(f.data(), 3);
    port.write(f.data() + 3, 5);
    // The 15 bytes are the acknowledge, 13 characters and the carriage return.
    std::vector<uint8_t> reply(15);
    EXPECT_EQ(port.read(reply.data(), 15), 15u);
    EXPECT_EQ(reply[0], kAck);
    EXPECT_EQ(reply[14], kCarriageReturn);
}

TEST_F(LineTest, IncompleteRequestIsDroppedAfterTheFrameGap) {
    const auto f = Frame8(0, 'K');
    port.write(f.data(), 4);
    // The 100 ms of quiet is longer than the frame gap, so the 4-byte fragment is discarded.
    clock.advance_ms(100);
    EXPECT_EQ(raw(0, kRawStatus), kStatusIdle) << "the stale half frame did not swallow the request";
}

TEST_F(LineTest, GarbageNeverCrashesAndTheLineStillAnswers) {
    // A fixed seed keeps the 300 rounds of junk the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> junk(1 + random() % 40);
        for (auto& b : junk) b = static_cast<uint8_t>(random());
        // Every third round starts with an address byte, 0xE0 or 0xE1, to leave a partial frame
        // behind.
        if (round % 3 == 0) junk[0] = static_cast<uint8_t>(0xE0 + random() % 2);
        port.write(junk.data(), static_cast<uint32_t>(junk.size()));
        // A partial frame left by the junk is dropped once the line has been quiet for the
        // frame gap after the junk's last byte; then both devices answer again.
        clock.advance_ms(100);
        // Discards any replies the junk happened to draw, so they are not read as the status
        // answer.
        port.purge(true);
        // -1 means no reply arrived. Any answer counts, whatever its value.
        EXPECT_NE(raw(static_cast<int>(random() % 2), kRawStatus), -1) << "round " << round;
        clock.advance_ms(60);
        port.purge(true);
    }
}

TEST_F(LineTest, SilentDeviceLetsTheReadTimeOutOnTheFakeClock) {
    line->set_silent(1, true);
    const double before = clock.seconds();
    EXPECT_EQ(raw(1, kRawStatus), -1);
    // The unanswered read costs exactly the read time-out on the fake clock, no more.
    EXPECT_NEAR(clock.seconds() - before, kReadTimeoutMs / 1000.0, 1e-6);
    EXPECT_EQ(raw(0, kRawStatus), kStatusIdle) << "the other device still answers";
    line->set_silent(1, false);
    EXPECT_EQ(raw(1, kRawStatus), kStatusIdle);
}

TEST_F(LineTest, InjectedFaultsShowOnTheWire) {
    // The count covers frames to either device: the next two are refused, whichever device they go
    // to.
    line->nak_next_frames(2);
    EXPECT_EQ(frame(0, 'P'), std::vector<uint8_t>{kNak});
    EXPECT_EQ(frame(1, 'V', {}, 14), std::vector<uint8_t>{kNak});
    EXPECT_EQ(frame(0, 'N'), std::vector<uint8_t>{kAck});
    EXPECT_FALSE(line->parked(0)) << "the refused halt was not executed";

    line->set_stuck_moving(0, true);
    EXPECT_EQ(raw(0, kRawStatus), kStatusMoving);
    line->set_stuck_moving(0, false);
    EXPECT_EQ(raw(0, kRawStatus), kStatusIdle);

    const int32_t dec = read_count(1);
    // A jump moves the count itself. A glitch only offsets what is read.
    line->jump_encoder(1, 500000);
    EXPECT_EQ(read_count(1) - dec, 500000);
    line->set_encoder_glitch(1, -600000);
    EXPECT_EQ(read_count(1) - dec, 500000 - 600000) << "read off while the glitch lasts";
    line->set_encoder_glitch(1, 0);
    EXPECT_EQ(read_count(1) - dec, 500000) << "the count itself did not move";

    line->set_drop_probability(1.0);
    EXPECT_EQ(raw(0, kRawStatus), -1);
    line->set_drop_probability(0.0);
    line->set_garble_probability(1.0);
    const int garbled = raw(0, kRawStatus);
    // A garbled reply still arrives, but not as the idle status.
    EXPECT_NE(garbled, kStatusIdle);
    EXPECT_NE(garbled, -1);
    line->set_garble_probability(0.0);

    line->close();
    const std::vector<uint8_t> status = {0xE0, 0xFF};
    // Once the line is closed, a write sends nothing and the port refuses to configure.
    EXPECT_EQ(port.write(status.data(), 2), 0u);
    EXPECT_FALSE(port.configure());
}

TEST_F(LineTest, ScheduledEncoderJumpAppliesAtItsTime) {
    line->schedule_encoder_jump(1, -1000, clock.seconds() + 10.0);
    clock.advance_ms(9000);
    // At 9 s the jump, due at 10 s, has not yet applied.
    EXPECT_EQ(read_count(1), 0);
    clock.advance_ms(2000);
    EXPECT_EQ(read_count(1), -1000);
}

TEST_F(LineTest, TranscriptRecordsRequestsAndRepliesWithTheirTimes) {
    line->clear_transcript();
    const double start = clock.seconds();
    ASSERT_EQ(frame(1, 'p', EncodeStepCount(-1000)), std::vector<uint8_t>{kAck});
    const auto t = line->transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, TranscriptEntry::Kind::Request);
    EXPECT_EQ(t[0].device, 1);
    EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0xE1, 0x70, 0x00, 0x00, 0x03, 0x68, 0x09, 0x45}));
    // 8 bytes at 10 bits each and 19200 baud: 8 × 10 / 19200 ≈ 0.004167 s. The formatted line
    // below shows the same figure.
    EXPECT_NEAR(t[0].time - start, 8 * Line::kByteTime, 1e-9) << "complete after 8 bytes on the wire";
    EXPECT_EQ(t[1].kind, TranscriptEntry::Kind::Reply);
    EXPECT_EQ(t[1].bytes, std::vector<uint8_t>{kAck});
    EXPECT_NEAR(t[1].time - t[0].time, 0.002, 1e-9) << "default latency";
    // The time is printed relative to start with six decimals, followed by the mark, the hex bytes
    // and the letter.
    EXPECT_EQ(FormatTranscriptEntry(t[0], start), "0.004167 > E1 70 00 00 03 68 09 45 ['p']");
}

TEST_F(LineTest, WireTimingCostsTenBitsPerByteAt19200Baud) {
    // With wire timing, the cost is 8 request bytes plus 49 reply bytes at one byte time each,
    // plus the 2 ms latency: about 0.0317 s. Without it, only the latency is charged.
    const std::pair<bool, double> cases[] = {{true, (8 + 49) * Line::kByteTime + 0.002}, {false, 0.002}};
    for (const auto& [wire, expected] : cases) {
        line->set_wire_timing(wire);
        const double before = clock.seconds();
        ASSERT_EQ(frame(0, 'K', {}, kBlockLength).size(), 49u);
        EXPECT_NEAR(clock.seconds() - before, expected, 2e-6) << wire;
    }
    line->set_latency(0.5);
    // A 0.5 s latency puts the reply after the read time-out, so raw reports -1.
    EXPECT_EQ(raw(0, kRawStatus), -1) << "a reply later than the read time-out misses the read";
    // After 300 ms more, the late reply has arrived and waits to be read.
    clock.advance_ms(300);
    std::vector<uint8_t> late(1);
    EXPECT_EQ(port.read(late.data(), 1), 1u) << "and waits in the queue";
}

}  // namespace
}  // namespace vexa::sim::testing
