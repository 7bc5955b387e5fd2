// The in-process port opener and the initial state file.
#include <stdexcept>

#include "initial_state.h"
#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

TEST(SimPortOpener, MapsDevicePathsToLinesOrAbsentPorts) {
    // PortNumber takes a "COM" or "\\.\COM" prefix in either case followed by digits only; a
    // missing number, another device name or trailing characters give nullopt.
    const std::pair<const char*, std::optional<int>> names[] = {
        {"COM3", 3}, {"\\\\.\\COM12", 12}, {"com7", 7}, {"COM", std::nullopt}, {"LPT1", std::nullopt},
        {"COM3x", std::nullopt},
    };
    for (const auto& [path, number] : names) EXPECT_EQ(SimPortOpener::PortNumber(path), number) << path;

    platform::FakeClock clock;
    SimPortOpener opener(clock);
    auto line = std::make_shared<Line>(clock);
    opener.attach(12, line);
    // Only port 12 has a line attached, so opening COM3 gives no port.
    EXPECT_EQ(opener.open("COM3"), nullptr);
    auto port = opener.open("\\\\.\\COM12");
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(opener.is_open(12));
    // A second open while the first handle lives is refused but still counted as an attempt.
    EXPECT_EQ(opener.open("\\\\.\\COM12"), nullptr) << "opened exclusively";
    EXPECT_TRUE(port->configure());
    port->set_timeouts(100, 100);
    const uint8_t status[] = {0xE0, 0xFF};
    uint8_t reply = 0;
    port->write(status, 2);
    EXPECT_EQ(port->read(&reply, 1), 1u);
    EXPECT_EQ(reply, kStatusIdle);
    port.reset();
    EXPECT_FALSE(opener.is_open(12));
    EXPECT_NE(opener.open("\\\\.\\COM12"), nullptr);
    // Port 12 saw three attempts: the first open, the refused second one and the reopen after the
    // handle was released.
    EXPECT_EQ(opener.open_attempts(12), 3);

    // Options{false} makes configure() fail on this port while open still succeeds.
    opener.attach(4, line, SimSerialPort::Options{false});
    auto unconfigurable = opener.open("COM4");
    ASSERT_NE(unconfigurable, nullptr);
    EXPECT_FALSE(unconfigurable->configure());
}

TEST(SimPort, UnreadReplyBytesGoWithTheHandle) {
    platform::FakeClock clock;
    SimPortOpener opener(clock);
    opener.attach(1, std::make_shared<Line>(clock));
    auto port = opener.open("COM1");
    port->set_timeouts(100, 100);
    const auto v = EncodeFrame(0xE0, 'V', {});
    port->write(v.data(), 8);
    std::vector<uint8_t> reply(14);
    // The 'V' reply is longer than the 14 bytes read, and what is left goes away with the released
    // handle, so the reopened port reads only the status answer.
    EXPECT_EQ(port->read(reply.data(), 14), 14u);  // the carriage return stays queued
    port.reset();
    port = opener.open("COM1");
    port->set_timeouts(100, 100);
    const uint8_t status[] = {0xE0, 0xFF};
    port->write(status, 2);
    uint8_t b = 0;
    EXPECT_EQ(port->read(&b, 1), 1u);
    EXPECT_EQ(b, kStatusIdle);
}

TEST(SimPort, FullPurgeDropsArrivedBytesOnly) {
    platform::FakeClock clock;
    auto line = std::make_shared<Line>(clock);
    SimSerialPort port(line, clock, {});
    port.set_timeouts(100, 100);
    const uint8_t status[] = {0xE0, 0xFF};
    port.write(status, 2);
    // The status reply arrives only after simulated time passes, so an input purge here drops
    // nothing and the later read still gets its byte.
    EXPECT_TRUE(port.purge(true));  // the reply has not arrived yet
    clock.advance_ms(10);
    uint8_t b = 0;
    EXPECT_EQ(port.read(&b, 1), 1u);
    port.write(status, 2);
    clock.advance_ms(10);
    EXPECT_TRUE(port.purge(false)) << "an output flush keeps the input";
    EXPECT_EQ(port.read(&b, 1), 1u);
    port.write(status, 2);
    clock.advance_ms(10);
    EXPECT_TRUE(port.purge(true));
    // Once the reply has arrived, purge(true) empties the input and the read times out with no
    // byte.
    EXPECT_EQ(port.read(&b, 1), 0u);
}

TEST(SimInitialState, AppliesBlocksCountsParkFlagsAndVersions) {
    const char* text =
        "# a parked mount with its RA counting upward\n"
        "device0.block = A6 2D 08 6F 1E 4E 5B 88 13 E8 03 01 01 00 00 00 00 00 00 00 00 00 00 00 "
        "01 02 03 00 01 68 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "device0.encoder = -1152000\n"
        "parked = 1\n"
        "device1.version = VEXAII V3.0.1\n"
        "device1.byte.0x0C = 1\n"
        "device1.word.49 = -25\n";
    platform::FakeClock clock;
    Line line(clock);
    // ParseInitialState turns the text into settings and ApplyInitialState sets them on the line;
    // after the bare "parked" key, device 0 reports parked.
    ApplyInitialState(line, ParseInitialState(text));
    EXPECT_EQ(line.encoder_count(0), -1152000);
    EXPECT_TRUE(line.parked(0));
    clock.advance_ms(60000);
    EXPECT_EQ(line.encoder_count(0), -1152000) << "parked: no tracking";
    EXPECT_EQ(line.with_device(0, [](Device& d) { return d.memory().teeth(); }), 360);
    EXPECT_TRUE(line.with_device(0, [](Device& d) { return d.memory().direction_reversed(); }));
    EXPECT_EQ(line.version(1), "VEXAII V3.0.1");
    // Byte 0x0C is the one the fixture's set_direction writes, so setting it to 1 reverses device
    // 1.
    EXPECT_TRUE(line.with_device(1, [](Device& d) { return d.memory().direction_reversed(); }));
    // Word 49 of the state format reads back as the first PEC word.
    EXPECT_EQ(line.with_device(1, [](Device& d) { return d.memory().pec_word(0); }), -25);
}

TEST(SimInitialState, BadLinesAreReportedWithTheirNumber) {
    // Each bad text must throw runtime_error with the needle in its message: the offending line
    // number, the 48-byte block length, the address, the park flag or the key-format complaint.
    const std::pair<const char*, const char*> cases[] = {
        {"device0.encoder = twelve\n", "line 1"},
        {"\n\ndevice2.encoder = 1\n", "line 3"},
        {"device0.block = 01 02\n", "48 bytes"},
        {"device1.byte.300 = 1\n", "address"},
        {"device0.parked = 2\n", "park flag"},
        {"no equal sign\n", "key = value"},
        {"device0.colour = red\n", "unknown key"},
    };
    for (const auto& [text, needle] : cases) {
        try {
            (void)ParseInitialState(text);
            // Reached only when parsing accepted the text.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vexa::sim::testing
