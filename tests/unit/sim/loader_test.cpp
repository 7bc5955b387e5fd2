// The simulated firmware loader: entry by 'M' or at power-up, data packets with their checksum,
// the end instruction, the flashed image and the injected loader faults.
#include <map>

#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using LoaderTest = SimFixture;

const Bytes kReadyReply{kLoaderReady};
// An accepted packet is answered with the record marker and then the done byte.
const Bytes kAccepted{kLoaderRecordAccepted, kLoaderDone};
// A refused packet is answered with the record marker and then a NAK.
const Bytes kRefused{kLoaderRecordAccepted, kNak};

// A data packet of two words at a word address, with the sum of its data bytes.
Bytes Packet(uint16_t word_address, uint16_t w0, uint16_t w1) {
    // The packet layout is the marker, the word address high byte then low byte, a byte count of
    // 4, a checksum slot, and two words high byte first.
    Bytes p = {kLoaderRecord, static_cast<uint8_t>(word_address >> 8), static_cast<uint8_t>(word_address), 4, 0,
               static_cast<uint8_t>(w0 >> 8), static_cast<uint8_t>(w0), static_cast<uint8_t>(w1 >> 8),
               static_cast<uint8_t>(w1)};
    // The checksum is the low 8 bits of the four data bytes' sum. For example, 0x3FFF, 0x0123
    // gives 0x3F + 0xFF + 0x01 + 0x23 = 0x162, so 0x62.
    p[4] = static_cast<uint8_t>(p[5] + p[6] + p[7] + p[8]);
    return p;
}

TEST_F(LoaderTest, ModuleSwitchedOnAnswersTheHandshakeWithinItsBootWindow) {
    line->power_off(1);
    // Device 1 is off now and powers on 2 s later on the fake clock.
    line->schedule_power_on(1, clock.seconds() + 2.0);
    EXPECT_EQ(raw(1, kRawStatus), -1) << "a device switched off answers nothing";
    int attempts = 0;
    Bytes reply;
    while (reply.empty() && attempts < 50) {
        ++attempts;
        // The first argument is the read time-out, so each unanswered handshake advances the clock
        // by 200 ms. About ten attempts cover the 2 s.
        port.set_timeouts(200, 500);
        reply = exchange({0xF1}, 1);
    }
    EXPECT_EQ(reply, kReadyReply);
    EXPECT_GE(clock.seconds(), 2.0) << "not before the power came";
    EXPECT_LE(attempts, 12);
    EXPECT_EQ(exchange(Packet(0x0100, 0x3FFF, 0x0123), 2), kAccepted);
    EXPECT_EQ(exchange({kLoaderEnd}, 1), Bytes{kLoaderDone});
    // The image holds the packet's two words at 0x0100 and 0x0101.
    EXPECT_EQ(line->flashed_words(1), (std::map<uint32_t, uint16_t>{{0x0100, 0x3FFF}, {0x0101, 0x0123}}));
    EXPECT_EQ(raw(1, kRawStatus), kStatusIdle) << "the firmware runs again";
}

TEST_F(LoaderTest, HandshakeAfterTheBootWindowIsNotTaken) {
    line->power_off(0);
    line->power_on(0);
    // 1.5 s after power-up, the handshake is no longer taken.
    clock.advance_ms(1500);
    EXPECT_TRUE(exchange({0xF0}, 1).empty());
    EXPECT_EQ(raw(0, kRawStatus), kStatusIdle) << "the firmware kept the line";
    EXPECT_TRUE(line->flashed_words(0).empty());
}

TEST_F(LoaderTest, OnlyTheModuleSwitchedOnTakesItsOwnHandshake) {
    line->power_off(1);
    line->power_on(1);
    EXPECT_TRUE(exchange({0xF0}, 1).empty()) << "0xF0 calls device 0, which was not switched on";
    EXPECT_EQ(exchange({0xF1}, 1), kReadyReply);
}

TEST_F(LoaderTest, InjectedFaultsHitTheNthPacketOfTheUpload) {
    struct Case {
        const char* name;
        void (Line::*fault)(int);
        int n;
        Bytes second_reply, end_reply;
        size_t words;
    };
    const Case cases[] = {
        {"reply lost", &Line::drop_loader_reply, 2, {}, {kLoaderDone}, 6},
        {"packet refused", &Line::refuse_loader_packet, 2, kRefused, {kLoaderDone}, 4},
        {"loader silent", &Line::silence_loader_after, 1, {}, {}, 2},
    };
    for (const auto& c : cases) {
        // Each case runs on a new line and port, so a fault injected for one case cannot reach the
        // next.
        auto fresh = std::make_shared<Line>(clock);
        SimSerialPort p(fresh, clock, SimSerialPort::Options{});
        p.set_timeouts(kReadTimeoutMs, 500);
        auto talk = [&](const Bytes& request, uint32_t n) {
            p.write(request.data(), static_cast<uint32_t>(request.size()));
            Bytes reply(n);
            reply.resize(p.read(reply.data(), n));
            return reply;
        };
        ((*fresh).*c.fault)(c.n);
        // 'M' sent to address 0xE0 puts device 0 into the loader.
        const auto m = EncodeFrame(0xE0, 'M', {});
        ASSERT_EQ(talk({m.begin(), m.end()}, 1), Bytes{kAck}) << c.name;
        ASSERT_EQ(talk({0xF0}, 1), kReadyReply) << c.name;
        EXPECT_EQ(talk(Packet(0x0000, 0x1111, 0x2222), 2), kAccepted) << c.name;
        EXPECT_EQ(talk(Packet(0x0002, 0x3333, 0x4444), 2), c.second_reply) << c.name;
        if (c.end_reply.empty()) {
            EXPECT_TRUE(talk(Packet(0x0004, 0x5555, 0x6666), 2).empty()) << c.name;
        } else {
            EXPECT_EQ(talk(Packet(0x0004, 0x5555, 0x6666), 2), kAccepted) << c.name;
        }
        EXPECT_EQ(talk({kLoaderEnd}, 1), c.end_reply) << c.name;
        // With a lost reply, all three packets are still flashed (6 words). A refused second
        // packet leaves 4 words. A loader silent after packet 1 keeps only 2.
        EXPECT_EQ(fresh->flashed_words(0).size(), c.words) << c.name;
    }
}

TEST_F(LoaderTest, FlashSinkGetsTheImageAtTheEndInstruction) {
    std::map<int, std::map<uint32_t, uint16_t>> told;
    // The sink is handed each device's whole image and records it by device.
    line->set_flash_sink([&](int device, const std::map<uint32_t, uint16_t>& words) { told[device] = words; });
    ASSERT_EQ(frame(0, 'M'), Bytes{kAck});
    ASSERT_EQ(exchange({0xF0}, 1), kReadyReply);
    ASSERT_EQ(exchange(Packet(0x0010, 0xABCD, 0x0001), 2), kAccepted);
    // The sink is called only at the end instruction, not per packet.
    EXPECT_TRUE(told.empty()) << "nothing told before the end";
    ASSERT_EQ(exchange({kLoaderEnd}, 1), Bytes{kLoaderDone});
    EXPECT_EQ(told, (std::map<int, std::map<uint32_t, uint16_t>>{{0, {{0x10, 0xABCD}, {0x11, 0x0001}}}}));
}

TEST_F(LoaderTest, StalePartialPacketIsDroppedAndDtrClearsAreRecorded) {
    ASSERT_EQ(frame(1, 'M'), Bytes{kAck});
    ASSERT_EQ(exchange({0xF1}, 1), kReadyReply);
    const Bytes p = Packet(0x0000, 0x0102, 0x0304);
    // Only 4 of the 9 bytes are sent. The 100 ms of quiet then drops them before the full packet
    // goes out.
    port.write(p.data(), 4);
    clock.advance_ms(100);
    EXPECT_EQ(exchange(p, 2), kAccepted) << "the torn packet did not swallow the next one";
    port.clear_dtr();
    // Clearing DTR is counted, and a note appears in the transcript.
    EXPECT_EQ(line->dtr_clears(), 1);
    EXPECT_EQ(line->transcript().back().note, "DTR cleared");
}

}  // namespace
}  // namespace vexa::sim::testing
