/*
 * Integration tests of the transaction layer over real pseudo-terminals. In each test a PtyPeer
 * links a numbered port name in the fixture's temp folder to a pty and answers each write with
 * scripted bytes. The test then opens that port through Open_Cod_Eng and runs FlushWriteRead
 * against it. Pauses the driver takes are read off its fake clock, while read time-outs pass in
 * real time, so the silent-peer test measures wall time. Log text, written and read counts and the
 * transaction lock are checked after the exchanges.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/driver_error.h"
#include "link/transaction.h"
#include "support/pty_peer.h"
#include "support/test_platform.h"

namespace vexa::link {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::PtyPeer;

// A driver on the real serial implementation, reaching ports through links in a temp folder.
// The clock is fake, so the pauses the driver takes are measured exactly; the line's time-outs
// are real.
struct LinkFixture : ::testing::Test {
    // The path of this folder is both exported to the environment and handed to each PtyPeer, so
    // the peer's comN link and the opener look in the same place.
    testing::TempFolder links;
    std::unique_ptr<platform::SerialPortOpener> opener;
    std::unique_ptr<testing::TestDriver> driver;

    // The environment variable is set first, so it is in place before the opener is built and
    // before any port is opened.
    void SetUp() override {
        ::setenv("VEXA_COM_DIR", links.path().c_str(), 1);
        opener = platform::make_system_serial_opener();
        driver = std::make_unique<testing::TestDriver>(opener.get());
        // The 200 ms read time-out is what the silent-peer test measures against: it expects at
        // least 190 ms and under 1000 ms of wall time.
        driver->state->link.ReadTimeoutMs = 200;
    }
    DriverState& state() { return *driver->state; }

    // ASSERT inside this void helper only returns from the helper, so a test that calls it goes on
    // running after a failed open.
    void open(int number) {
        bool configured = false;
        ASSERT_TRUE(Open_Cod_Eng(state().link, static_cast<uint8_t>(number), configured, state().link.PortHandle));
        ASSERT_TRUE(configured);
    }

    // One transaction; returns the fake time it spent in pauses, in ms.
    int64_t exchange(const Bytes& send, uint8_t receive_count, std::array<uint8_t, 16>& receive, uint32_t& written,
                     uint32_t& read) {
        const int64_t before = driver->clock.counter();
        FlushWriteRead(state().link, send, static_cast<uint8_t>(send.size()), written, receive, receive_count,
                       read);
        // The difference in counter ticks is divided by ticks per millisecond (kFrequency / 1000),
        // and the integer division drops any partial millisecond.
        return (driver->clock.counter() - before) / (platform::FakeClock::kFrequency / 1000);
    }
};

TEST(PortNames, ShortAndLongForms) {
    EXPECT_EQ(ComPortName(0), "COM0");
    EXPECT_EQ(ComPortName(3), "COM3");
    EXPECT_EQ(ComPortName(9), "COM9");
    EXPECT_EQ(ComPortName(10), "\\\\.\\COM10");
    EXPECT_EQ(ComPortName(255), "\\\\.\\COM255");
}

// No peer exists here, so the folder holds no com7 link. configured starts true so that the test
// shows a failed open clears it.
TEST_F(LinkFixture, AbsentPortIsRefusedWithAnEmptyHandle) {
    bool configured = true;
    EXPECT_FALSE(Open_Cod_Eng(state().link, 7, configured, state().link.PortHandle));
    EXPECT_FALSE(configured);
    EXPECT_EQ(state().link.PortHandle, nullptr);
}

// The peer answers nothing. read starts at 99 so that the expected 0 proves the call wrote it, and
// the log records 2 bytes asked against 0 got as "2/0".
TEST_F(LinkFixture, SilentPeerCostsOneReadTimeOutAndReportsNothingRead) {
    PtyPeer peer(links.path(), 4, [](const Bytes&) { return Bytes{}; });
    state().log.set_enabled(true);
    open(4);
    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 99;
    const auto start = std::chrono::steady_clock::now();
    exchange({0xE0, 0x50, 0, 0, 0, 0, 0, 0x30}, 2, receive, written, read);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(read, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    const std::string log = testing::read_file(state().log.file_path());
    EXPECT_NE(log.find("(FlushWriteRead) ReadWriteCOM sent[ 0xE0 0x50 0x00 0x00 0x00 0x00 0x00 0x30] "
                       "rcv[NO BYTE READ-ERROR] -> Byte written=8/8  Byte read=2/0"),
              std::string::npos)
        << log;
}

// The peer sends one byte while eleven are asked for. read reports 1, and the byte lands at
// receive[0].
TEST_F(LinkFixture, ShortReplyReportsItsCount) {
    PtyPeer peer(links.path(), 4, [](const Bytes&) { return Bytes{0x06}; });
    open(4);
    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 0;
    exchange({0xE0, 0x72, 0, 0, 0, 0, 0, 0x52}, 11, receive, written, read);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(receive[0], 6);
}

// Each exchange gets a one-byte reply. Only the frames starting E0 F0 and E1 F0 cost a 70 ms fake
// pause, while E2 F0 and E0 FF cost none.
TEST_F(LinkFixture, OnlyStopRequestsToTheTwoAxisDevicesArePaused) {
    PtyPeer peer(links.path(), 12, [](const Bytes&) { return Bytes{0x01}; });
    open(12);
    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 0;
    EXPECT_EQ(exchange({0xE0, 0xF0}, 1, receive, written, read), 70);
    EXPECT_EQ(exchange({0xE1, 0xF0}, 1, receive, written, read), 70);
    EXPECT_EQ(exchange({0xE2, 0xF0}, 1, receive, written, read), 0);
    EXPECT_EQ(exchange({0xE0, 0xFF}, 1, receive, written, read), 0);
    EXPECT_EQ(read, 1u);
    // The peer keeps the requests in order, and index 2 shows that the unpaused frame was still
    // sent unchanged.
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2], (Bytes{0xE2, 0xF0}));
}

// The peer replies with two bytes only when byte 1 is 0x70 and byte 5 is 0x01, and with one byte
// otherwise. The second exchange asks for one byte, yet it must end with the second reply byte in
// receive[0] and read at 1.
TEST_F(LinkFixture, RelativeMoveWithoutAcknowledgeReadsOneMoreByte) {
    PtyPeer peer(links.path(), 4, [](const Bytes& request) {
        return request[1] == 0x70 && request[5] == 0x01 ? Bytes{0x15, 0x06} : Bytes{0x06};
    });
    open(4);
    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 0;
    exchange({0xE0, 0x70, 0, 0, 0, 0x02, 0, 0x52}, 1, receive, written, read);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(receive[0], 6);
    exchange({0xE0, 0x70, 0, 0, 0, 0x01, 0, 0x51}, 1, receive, written, read);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(receive[0], 6);  // the 0x15 read first was replaced by the byte after it
}

// Asking for 9 bytes into an 8-byte buffer throws with both sizes in the message, and this happens
// before anything is written.
TEST_F(LinkFixture, OverflowRaisesBeforeWritingAndFreesTheLock) {
    PtyPeer peer(links.path(), 4, [](const Bytes&) { return Bytes{0x06}; });
    open(4);
    std::array<uint8_t, 8> small{};
    const Bytes frame(8, 0xE0);
    uint32_t written = 0, read = 0;
    try {
        FlushWriteRead(state().link, frame, 8, written, small, 9, read);
        FAIL() << "no overflow";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "FlushWriteRead -> Receive Buffer overflow  (9>8) !");
    }
    std::array<uint8_t, 4> short_send{};
    std::array<uint8_t, 16> receive{};
    // A send count of 5 over a 4-byte send buffer throws as well.
    EXPECT_THROW(FlushWriteRead(state().link, short_send, 5, written, receive, 1, read), DriverError);
    // The 30 ms sleep outlasts the peer's 10 ms poll and its 5 ms quiet window, so an empty list
    // shows that neither call wrote anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(peer.requests().empty());
    // The lock is tried from a second thread, so a lock still held by the failed calls shows as
    // busy.
    std::thread other([&] {
        const bool free = state().TransactionLock.try_lock();
        EXPECT_TRUE(free);
        if (free) state().TransactionLock.unlock();
    });
    other.join();
}

// The second CloseCom, on the now empty handle, must add no log line. Searching again from first +
// 1 proves that "COM closed!" appears only once.
TEST_F(LinkFixture, ClosingLogsOnceAndAnEmptyHandleSilently) {
    PtyPeer peer(links.path(), 4, [](const Bytes&) { return Bytes{}; });
    state().log.set_enabled(true);
    open(4);
    CloseCom(state().log, state().link.PortHandle);
    EXPECT_EQ(state().link.PortHandle, nullptr);
    CloseCom(state().log, state().link.PortHandle);
    const std::string log = testing::read_file(state().log.file_path());
    const std::string closed = "(CloseCom) @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ COM closed!";
    const auto first = log.find(closed);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(closed, first + 1), std::string::npos);
    EXPECT_NE(log.find("(Open_Cod_Eng) @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ COM4 Opened!"), std::string::npos);
}

}  // namespace
}  // namespace vexa::link
