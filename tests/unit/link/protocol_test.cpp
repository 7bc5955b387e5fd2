/*
 * Tests the serial protocol over a scripted port: each responder maps the bytes written to the
 * bytes answered, and the port records every write so the exact requests can be compared. Pure
 * functions come first: frame building, step and rate encodings, reply decoding, version parsing
 * and compliance. Then come exchanges over the line: encoder bytes assembled and checked at
 * carries, a silent line, status retries, refusals, a version query on a port opened by number,
 * and a separate link with its own port and lock.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "base/driver_error.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "support/scripted_port.h"
#include "support/test_platform.h"

namespace vexa::link {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ScriptedPort;

// A frame holds the address, the command letter, the four data bytes with their top bits cleared,
// a flags byte gathering those bits (data byte i gives bit 3-i), then the low seven bits of the
// sum of the first seven bytes. For MoveSteps -1000, 80 00 03 E8 becomes 00 00 03 68 with flags
// 09, and E1+70+03+68+09 = 0x1C5 gives 0x45.
TEST(Frames, BuiltWithFoldedFlagsAndChecksum) {
    struct Case {
        uint8_t address;
        Command command;
        FrameBytes frame;
    };
    const Case cases[] = {
        {0xE0, {cmd::HaltAlpha, {0, 0, 0, 0}}, {0xE0, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30}},
        {0xE1, {cmd::MoveSteps, EncodeSteps(-1000)}, {0xE1, 0x70, 0x00, 0x00, 0x03, 0x68, 0x09, 0x45}},
        {0xE0, {cmd::WriteParameter, {0x2F, 0x01, 0, 0}}, {0xE0, 0x4C, 0x2F, 0x01, 0x00, 0x00, 0x00, 0x5C}},
        {0xE0, {cmd::Version, {0, 0, 0, 0}}, {0xE0, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36}},
        {0xE0, {cmd::SetRate, {0xFF, 0xFF, 0xFF, 0xFF}}, {0xE0, 0x52, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F, 0x3D}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildFrame(c.address, c.command), c.frame) << c.command.letter;
}

TEST(Encodings, StepCountsAndRates) {
    // Steps travel as sign and magnitude: the top bit is the sign and the magnitude is big-endian,
    // so 1000 = 0x3E8 gives 80 00 03 E8.
    EXPECT_EQ(EncodeSteps(-1000), (std::array<uint8_t, 4>{0x80, 0x00, 0x03, 0xE8}));
    EXPECT_EQ(EncodeSteps(-1), (std::array<uint8_t, 4>{0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(EncodeSteps(4608000), (std::array<uint8_t, 4>{0x00, 0x46, 0x50, 0x00}));
    // 2^31, the magnitude of INT32_MIN, has no room beside the sign bit. The expected bytes are
    // the sign bit alone.
    EXPECT_EQ(EncodeSteps(INT32_MIN), (std::array<uint8_t, 4>{0x80, 0x00, 0x00, 0x00}));
    // 100 steps/s: period 6250.0.
    EXPECT_EQ(EncodeRate(100.0), (std::array<uint8_t, 4>{0x18, 0x6A, 0x00, 0x01}));
    // The period reads back as whole + tenths / 10: 12.7 travels as 12 with tenths 7, 11686.75
    // as 11686 and 8, 99.96 as 100 and 0; a negative rate clears the direction.
    EXPECT_EQ(EncodeRate(625000.0 / 12.7), (std::array<uint8_t, 4>{0x00, 12, 7, 1}));
    // This has the same period as the line above. Only the last byte, the direction, changes from
    // 1 to 0.
    EXPECT_EQ(EncodeRate(-625000.0 / 12.7), (std::array<uint8_t, 4>{0x00, 12, 7, 0}));
    EXPECT_EQ(EncodeRate(625000.0 / 11686.75), (std::array<uint8_t, 4>{0x2D, 0xA6, 8, 1}));
    EXPECT_EQ(EncodeRate(625000.0 / 99.96), (std::array<uint8_t, 4>{0x00, 100, 0, 1}));
    EXPECT_EQ(EncodeRate(0.0), (std::array<uint8_t, 4>{0, 0, 0, 1}));
    // A period a hair below a whole number travels as that number with no tenths.
    EXPECT_EQ(EncodeRate(625000.0 / 6249.99999), (std::array<uint8_t, 4>{0x18, 0x6A, 0, 1}));
    // 12.96 rounds its tenths up to 10, which carry into the whole part and travel as 13 with
    // tenths 0.
    EXPECT_EQ(EncodeRate(625000.0 / 12.96), (std::array<uint8_t, 4>{0x00, 13, 0, 1}));
    EXPECT_DOUBLE_EQ(DecodeRatePeriod(0x18, 0x6A, 3), 6250.3);
}

// DecodeReply takes the buffer, the bytes received and the data bytes expected after the status
// byte.
TEST(Replies, DataTextStatusTextAndCompleteness) {
    uint8_t buffer[256] = {};
    buffer[0] = 6;
    for (int i = 1; i <= 80; ++i) buffer[i] = static_cast<uint8_t>('A' + i % 26);
    // A byte 13 in the data ends the text, so bytes 1 to 11 give 11 characters. 81 received is the
    // status byte plus all 80 expected, hence complete.
    buffer[12] = 13;
    Reply r = DecodeReply(buffer, 81, 80);
    EXPECT_EQ(r.text.size(), 11u);
    EXPECT_TRUE(r.complete);

    buffer[0] = 0x15;
    // A refusal (0x15) reports its status byte as the decimal text "21" and is not acknowledged.
    r = DecodeReply(buffer, 11, 10);
    EXPECT_EQ(r.text, "21");
    EXPECT_FALSE(r.acknowledged);

    buffer[0] = 6;
    r = DecodeReply(buffer, 1, 0);
    EXPECT_EQ(r.text, "6");
    EXPECT_TRUE(r.complete);
    r = DecodeReply(buffer, 5, 10);  // acknowledged, but data missing
    EXPECT_TRUE(r.acknowledged);
    EXPECT_FALSE(r.complete);
    // The text keeps the expected length of 10 although only 4 data bytes came.
    EXPECT_EQ(r.text.size(), 10u);
}

// For each refused text, the message keeps the fixed prefix and shows the received bytes in
// brackets. Control and high bytes appear as \xNN and a backslash is doubled. The message never
// carries a NUL and ends with the expected form.
TEST(Versions, AnUnreadableTextIsShownWholeAndSafelyWithWhatWasExpected) {
    struct Case {
        std::string received;
        const char* shown;
    };
    const Case cases[] = {
        {std::string(13, '\0'), "[\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00] ? Attendu : un texte finissant par "
                                 "V<majeur>.<mineur>.<numéro>, par exemple « VEXAII V2.7.1 » ; reçu 13 octets."},
        {std::string("VEXAII V2.7\0\0", 13), "[VEXAII V2.7\\x00\\x00] ?"},
        {"VEXAII V2.\x01\x1B\xFF.1", "[VEXAII V2.\\x01\\x1B\\xFF.1] ?"},
        {"VEXA\\II V2.7", "[VEXA\\\\II V2.7] ?"},
        {"VEXAII V2.7.-1", "[VEXAII V2.7.-1] ?"},
        {"VEXAII V+2.7.1", "[VEXAII V+2.7.1] ?"},
    };
    for (const Case& c : cases) {
        try {
            ParseVersionText(c.received);
            ADD_FAILURE() << "accepted: " << c.shown;
        } catch (const DriverError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find('\0'), std::string::npos);
            EXPECT_EQ(message.rfind("Mauvaise version de VEXA II, est ce VEXA I ", 0), 0u) << message;
            EXPECT_NE(message.find(c.shown), std::string::npos) << message;
            EXPECT_NE(message.find("Attendu : un texte finissant par V<majeur>.<mineur>.<numéro>"), std::string::npos);
        }
    }
}

TEST(Versions, ParserAndCompliance) {
    const FirmwareVersion v = ParseVersionText("VEXAII V2.7.1");
    EXPECT_EQ(v.major, 2);
    EXPECT_EQ(v.minor, 7);
    EXPECT_EQ(v.third, 1);
    EXPECT_EQ(ParseVersionText("VEXAII V2.10.3").minor, 10);
    try {
        // A text that is only V<major>.<minor>.<third> is refused, and the message gives the byte
        // count, 6 here.
        ParseVersionText("V2.7.1");
        FAIL() << "a text beginning with V is refused";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Mauvaise version de VEXA II, est ce VEXA I [V2.7.1] ? Attendu : un texte finissant par "
                               "V<majeur>.<mineur>.<numéro>, par exemple « VEXAII V2.7.1 » ; reçu 6 octets.")
            << "says what was expected, never an empty message";
    }
    try {
        ParseVersionText("VEXA 271");
        FAIL();
    } catch (const DriverError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Mauvaise version de VEXA II, est ce VEXA I [VEXA 271] ? Attendu : ", 0), 0u);
    }
    EXPECT_THROW(ParseVersionText("VEXAII V2.7.x"), DriverError);
    EXPECT_THROW(ParseVersionText("VEXAII V2.7.300"), DriverError);
    EXPECT_THROW(ParseVersionText(".7.1"), DriverError);
    EXPECT_EQ(ParseVersionText(std::string("VEXA V2.7.1\0\0", 13)).third, 1) << "a shorter text padded with zeros";

    // The version is an ordered triple: at least 2.7.1, every newer one accepted, on both axes.
    struct Case {
        uint8_t a[3], b[3];
        bool ok;
    };
    const Case cases[] = {{{2, 7, 1}, {2, 7, 1}, true},   {{2, 9, 3}, {2, 9, 3}, true},
                          {{2, 8, 0}, {2, 8, 0}, true},   {{2, 9, 0}, {2, 7, 1}, true},
                          {{3, 0, 1}, {3, 0, 1}, true},   {{3, 0, 5}, {2, 7, 1}, true},
                          {{2, 7, 1}, {3, 0, 1}, true},   {{2, 10, 0}, {2, 7, 2}, true},
                          {{255, 0, 0}, {2, 7, 1}, true}, {{2, 7, 0}, {2, 7, 1}, false},
                          {{2, 6, 9}, {2, 7, 1}, false},  {{2, 7, 1}, {2, 6, 255}, false},
                          {{1, 9, 9}, {2, 7, 1}, false},  {{0, 0, 0}, {0, 0, 0}, false}};
    // Both axes must reach 2.7.1, compared major first, then minor, then third. 2.6.9 and 2.6.255
    // fail; 2.10.0 and 255.0.0 pass.
    for (const auto& c : cases)
        EXPECT_EQ(VersionCompliant(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.ok)
            << int(c.a[0]) << "." << int(c.a[1]) << "." << int(c.a[2]) << " / " << int(c.b[0]) << "." << int(c.b[1])
            << "." << int(c.b[2]);
}

struct ProtocolFixture : ::testing::Test {
    testing::TestDriver driver;
    DriverState& state() { return *driver.state; }
    // A scripted port opened on the connection's link, which owns it.
    ScriptedPort& on_link(ScriptedPort::Responder responder) {
        auto owned = std::make_unique<ScriptedPort>(driver.clock, std::move(responder));
        ScriptedPort& port = *owned;
        state().link.PortHandle = std::move(owned);
        return port;
    }
};

TEST_F(ProtocolFixture, EncoderCountsAssembleMostSignificantFirst) {
    // RA bytes FF FF FF FE (-2), DEC bytes 00 00 01 00 (256).
    ScriptedPort& port = on_link([](const Bytes& w) {
        // Byte requests are 0xF1 to 0xF4, so k is the byte index 0 to 3, and the arrays list each
        // axis's bytes lowest first.
        const int k = w[1] - 0xF1;
        const uint8_t ra[4] = {0xFE, 0xFF, 0xFF, 0xFF};
        const uint8_t dec[4] = {0x00, 0x01, 0x00, 0x00};
        return Bytes{w[0] == 0xE0 ? ra[k] : dec[k]};
    });
    int32_t alpha = 0, delta = 0;
    // Bytes FE FF FF FF read most significant first give 0xFFFFFFFE, which is -2 as a signed
    // count.
    EXPECT_EQ(ReadAlphaDeltaEncoder(state().link, alpha, delta), 0);
    EXPECT_EQ(alpha, -2);
    EXPECT_EQ(delta, 256);
    const auto writes = port.writes();
    // Eight byte reads plus ten checks, five for each axis.
    ASSERT_EQ(writes.size(), 18u);
    EXPECT_EQ(writes[0], (Bytes{0xE0, 0xF4}));
    EXPECT_EQ(writes[1], (Bytes{0xE1, 0xF4}));
    EXPECT_EQ(writes[7], (Bytes{0xE1, 0xF1}));
    // Both low bytes lie at a carry, and so do the bytes above them: each axis's bytes 1, 0, 1
    // are read again, then bytes 2 and 3, and nothing moved.
    const std::vector<Bytes> checks = {{0xE0, 0xF2}, {0xE0, 0xF1}, {0xE0, 0xF2}, {0xE0, 0xF3}, {0xE0, 0xF4},
                                       {0xE1, 0xF2}, {0xE1, 0xF1}, {0xE1, 0xF2}, {0xE1, 0xF3}, {0xE1, 0xF4}};
    EXPECT_EQ(std::vector<Bytes>(writes.begin() + 8, writes.end()), checks);
}

TEST_F(ProtocolFixture, SilentLineCostsFiveEncoderRequestsThenFails) {
    ScriptedPort& port = on_link([](const Bytes&) { return Bytes{}; });
    state().log.set_enabled(true);
    EXPECT_THROW(
        {
            try {
                // On a silent port, ReadEncoder repeats its request and raises a DriverError after
                // the fifth.
                ReadEncoder(state().link, 2, 1);
            } catch (const DriverError& e) {
                EXPECT_STREQ(e.what(), "Lecture codeurs, pas de données venant de VEXAII");
                throw;
            }
        },
        DriverError);
    EXPECT_EQ(port.writes().size(), 5u);
    // The pair read reports the failure without raising and hands out no count.
    int32_t alpha = 1, delta = 1;
    // -1 reports the failure. The outputs are set to zero, and the log records both the caught
    // exception and the zero pair.
    EXPECT_EQ(ReadAlphaDeltaEncoder(state().link, alpha, delta), -1);
    EXPECT_EQ(alpha, 0);
    const std::string log = testing::read_file(state().log.file_path());
    EXPECT_NE(log.find("(ReadEncoder) Exception dans ReadEncoder : Lecture codeurs"), std::string::npos);
    EXPECT_NE(log.find("(ReadAlphaDeltaEncoder)  0 , 0"), std::string::npos);
}

TEST_F(ProtocolFixture, StatusStopAndFramesOverTheLine) {
    int status_asks = 0;
    ScriptedPort& port = on_link([&](const Bytes& w) -> Bytes {
        // Status request (0xFF): the first two go unanswered and the third gets 01.
        if (w.size() == 2 && w[1] == 0xFF) return ++status_asks < 3 ? Bytes{} : Bytes{0x01};
        // Stop request (0xF0): axis 0 at 0xE0 answers, so StopSlewing is true. Axis 1 is silent,
        // so it is false.
        if (w.size() == 2 && w[1] == 0xF0) return w[0] == 0xE0 ? Bytes{0x42} : Bytes{};
        if (w[1] == 'K') return Bytes{0x15};
        return Bytes{0x06};
    });
    EXPECT_EQ(DeviceReady(state().link, 0), 1);  // third attempt answered
    EXPECT_EQ(status_asks, 3);
    EXPECT_TRUE(StopSlewing(state().link, 0));
    EXPECT_FALSE(StopSlewing(state().link, 1));
    EXPECT_EQ(SendCommand(state().link, Command{cmd::HaltAlpha, {}}, 0, 0), "6");
    const Reply refused = Exchange(state().link, Command{cmd::ReadParameters, {}}, 48, 1);
    EXPECT_EQ(refused.text, "21");
    EXPECT_FALSE(refused.complete);
    // The refused ReadParameters frame went to axis 1 at 0xE1, and its checksum is E1 + 4B =
    // 0x12C, kept as 0x2C.
    EXPECT_EQ(port.writes().back(), (Bytes{0xE1, 0x4B, 0, 0, 0, 0, 0, 0x2C}));
}

TEST_F(ProtocolFixture, SilentFrameNeverReadsAsAcknowledge) {
    on_link([](const Bytes&) { return Bytes{}; });
    const Reply r = Exchange(state().link, Command{cmd::ReadStatus, {}}, 10, 0);
    // No byte arrived, so the status reads as 0, never as the acknowledge byte 6.
    EXPECT_EQ(r.text, "0");
    EXPECT_FALSE(r.acknowledged);
}

TEST_F(ProtocolFixture, VersionQueryOpensAndClosesItsOwnPort) {
    // Two-byte writes are status polls. Longer frames get the acknowledge byte followed by a
    // version text chosen by axis address.
    auto port = std::make_shared<ScriptedPort>(driver.clock, [](const Bytes& w) -> Bytes {
        if (w.size() == 2) return {0x01};
        std::string reply = w[0] == 0xE0 ? "\x06VEXAII V2.7.1" : "\x06VEXAII V3.0.1";
        return Bytes(reply.begin(), reply.end());
    });
    testing::ScriptedOpener opener;
    // The opener hands this port out for COM3, so port number 3 reaches it while port 4 fails to
    // open.
    opener.add("COM3", port);
    testing::TestDriver d(&opener);
    d.state->log.set_enabled(true);
    uint8_t major = 0, minor = 0, third = 0;
    EXPECT_TRUE(GetVersionAxes(d.state->link, 3, 0, major, minor, third));
    EXPECT_EQ(major * 100 + minor * 10 + third, 271);
    EXPECT_TRUE(GetVersionAxes(d.state->link, 3, 1, major, minor, third));
    EXPECT_EQ(major * 100 + minor * 10 + third, 301);
    EXPECT_FALSE(GetVersionAxes(d.state->link, 4, 0, major, minor, third));
    const std::string log = testing::read_file(d.state->log.file_path());
    EXPECT_NE(log.find("(GetVersionAxes) Com 4 cannot be opened !"), std::string::npos);
    EXPECT_NE(log.find("(GetVersionAxes) Get axis version  Device=1 Mj=3 Mn=0"), std::string::npos);
    EXPECT_EQ(port.use_count(), 2);  // ours and the opener's: every handle it opened was closed

    auto old = std::make_shared<ScriptedPort>(d.clock, [](const Bytes& w) -> Bytes {
        if (w.size() == 2) return {0x01};
        const std::string reply = "\x06V2.7.1       ";
        return Bytes(reply.begin(), reply.end());
    });
    opener.add("COM5", old);
    // A text that begins with V makes the query raise, and the port is still released.
    EXPECT_THROW(GetVersionAxes(d.state->link, 5, 0, major, minor, third), DriverError);
    EXPECT_EQ(old.use_count(), 2);
}

}  // namespace
}  // namespace vexa::link

namespace vexa::link {
namespace {

// A dialog, the console or a diagnostics tool opens a port of its own and builds a link on it:
// its own settings and time-outs, its own transaction lock, the driver's log.
TEST_F(ProtocolFixture, AShortLivedLinkWorksOnItsOwnPortBesideTheConnection) {
    auto owned = std::make_unique<ScriptedPort>(driver.clock, [](const Bytes& w) {
        return w[1] == kStatusRequest ? Bytes{1} : Bytes{kAcknowledge};
    });
    ScriptedPort& port = *owned;
    LinkSettings settings;
    // Axis 1 of this link is addressed 0xE5, one above the base, as the status write below shows.
    settings.DeviceBaseAddress = 0xE4;
    settings.ReadTimeoutMs = 250;
    // The link takes the port, applies the read time-out to it and uses its own transaction lock
    // rather than the connection's.
    Link probe(std::move(owned), state().log, driver.clock, settings);
    EXPECT_EQ(probe.port(), &port);
    EXPECT_EQ(port.read_timeout_ms(), 250);
    EXPECT_NE(&probe.transaction_lock(), &state().TransactionLock);

    // The connection's transaction lock is busy on another thread: the probe does not wait for it.
    std::promise<void> held, release;
    std::thread connection([&] {
        const Guard guard(state().TransactionLock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // Both exchanges finish while the connection's lock is still held, so the probe never takes
    // it.
    EXPECT_EQ(DeviceReady(probe, 1), 1);
    EXPECT_EQ(SendCommand(probe, Command{cmd::HaltAlpha, {}}, 0, 0), "6");
    release.set_value();
    connection.join();

    const auto writes = port.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (Bytes{0xE5, 0xFF}));
    // HaltAlpha goes to axis 0 at 0xE4, with checksum E4 + 50 = 0x134, kept as 0x34.
    EXPECT_EQ(writes[1], (Bytes{0xE4, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34}));
}

}  // namespace
}  // namespace vexa::link
