// The vexa-sim program on a pseudo-terminal: started as a process, spoken to with raw bytes
// through termios, as any client on the line would.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// The program, with the path of this build's vexa-sim.
class SimProcess : public vexa::testing::SimProcess {
public:
    // Fixes the program path to this build's vexa-sim. Callers give only its options.
    explicit SimProcess(std::vector<std::string> args) : vexa::testing::SimProcess(VEXA_SIM_PROGRAM, std::move(args)) {}
};

// The client end of the line: the pty opened raw.
class Client {
public:
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal. cfmakeraw turns
    // off line editing, echo, signal characters and software flow control, so every byte value,
    // 0x13 included, passes unchanged. A failed open leaves fd_ negative, ok() false and the
    // termios calls skipped.
    explicit Client(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ < 0) return;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Not copyable, so the descriptor is closed exactly once.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return fd_ >= 0; }

    // The whole buffer must go out in one write. A failing ASSERT here returns only from send, and
    // the test goes on marked as failed.
    void send(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Up to n bytes, waiting at most `ms` in all.
    Bytes receive(size_t n, int ms = 500) {
        Bytes out;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) break;
            uint8_t buffer[256];
            const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0) break;
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }

    Bytes exchange(const Bytes& request, size_t n, int ms = 500) {
        send(request);
        return receive(n, ms);
    }

private:
    int fd_;
};

// Builds an 8-byte frame: address, letter, the low 7 bits of each of the four parameters, a flags
// byte holding their top bits (param 0 → 8, 1 → 4, 2 → 2, 3 → 1), then the sum of the seven bytes
// modulo 128. For example, Frame(0xE1, 'L', {0x0C, 1, 0, 0}) sums to 225 + 76 + 12 + 1 = 314,
// giving checksum 58. `params` must hold at least four bytes.
Bytes Frame(uint8_t address, uint8_t letter, Bytes params = {0, 0, 0, 0}) {
    Bytes f = {address, letter};
    uint8_t flags = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t p = params[static_cast<size_t>(i)];
        if (p & 0x80) flags = static_cast<uint8_t>(flags | (8 >> i));
        f.push_back(static_cast<uint8_t>(p & 0x7F));
    }
    f.push_back(flags);
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(static_cast<uint8_t>(sum & 0x7F));
    return f;
}

// One folder per process, shared by the tests that use it. Each of them removes it at its end.
std::filesystem::path TempDir() {
    auto dir = std::filesystem::temp_directory_path() / ("vexa-sim-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(SimPty, StartsOnItsOwnPrintsItsPathAndAnswers) {
    SimProcess sim({"--pty"});
    ASSERT_TRUE(sim.started());
    const std::string path = sim.first_line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    Client line(path);
    ASSERT_TRUE(line.ok());

    // The status request is only two bytes, address then 0xFF, with no frame around it.
    EXPECT_EQ(line.exchange({0xE0, 0xFF}, 1), Bytes{0x01});
    EXPECT_EQ(line.exchange({0xE1, 0xFF}, 1), Bytes{0x01});
    const Bytes version = line.exchange(Frame(0xE0, 'V'), 15);
    // 15 bytes: the acknowledge 0x06, the 13 characters of the version, then a carriage return.
    EXPECT_EQ(std::string(version.begin(), version.end()), std::string("\x06VEXAII V2.7.1\r"));
    const Bytes block = line.exchange(Frame(0xE1, 'K'), 49);
    ASSERT_EQ(block.size(), 49u);
    // Bytes 29 and 30 of the 49-byte block, read high byte first.
    EXPECT_EQ(block[29] * 256 + block[30], 180) << "teeth";
    Bytes bad = Frame(0xE0, 'P');
    // Flips bit 0 of the checksum, so the frame must be refused with 0x15. The unknown letter 'Z'
    // below is refused the same way.
    bad[7] ^= 1;
    EXPECT_EQ(line.exchange(bad, 1), Bytes{0x15});
    EXPECT_EQ(line.exchange(Frame(0xE0, 'Z'), 1), Bytes{0x15});
}

TEST(SimPty, RelativeMoveShowsInTheEncoderBytes) {
    SimProcess sim({"--pty", "--wire-timing", "off", "--latency-ms", "0"});
    Client line(sim.first_line());
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.exchange(Frame(0xE1, 'L', {0x0C, 1, 0, 0}), 1), Bytes{0x06});
    // The parameters are read high byte first: 0x03E8 is 1000.
    EXPECT_EQ(line.exchange(Frame(0xE1, 'p', {0, 0, 0x03, 0xE8}), 1), Bytes{0x06});  // +1000 steps
    EXPECT_EQ(line.exchange({0xE1, 0xFF}, 1), Bytes{0x00}) << "moving";
    Bytes status;
    // Polls the status up to 100 times, 20 ms apart (about 2 s), until the move reports done.
    for (int i = 0; i < 100 && status != Bytes{0x01}; ++i) {
        ::usleep(20000);
        status = line.exchange({0xE1, 0xFF}, 1);
    }
    EXPECT_EQ(status, Bytes{0x01});
    Bytes count;
    // Reads the encoder bytes from 0xF4 down to 0xF1, so `count` comes out most significant first.
    // The loop ends when k drops to 0xF0.
    for (uint8_t k = 0xF4; k >= 0xF1; --k) {
        const Bytes b = line.exchange({0xE1, k}, 1);
        ASSERT_EQ(b.size(), 1u);
        count.push_back(b[0]);
    }
    EXPECT_EQ(count, (Bytes{0x00, 0x00, 0x03, 0xE8}));
}

TEST(SimPty, SurvivesGarbageAndPartialFrames) {
    SimProcess sim({"--pty"});
    Client line(sim.first_line());
    ASSERT_TRUE(line.ok());
    // Garbage ahead of a frame, then the frame split 3 + 5 bytes with 10 ms between the parts,
    // which the simulator must put back together.
    line.send({0x00, 0xFF, 0x13, 0xE0, 0x99, 0x42});
    const Bytes f = Frame(0xE0, 'r');
    line.send(Bytes(f.begin(), f.begin() + 3));
    ::usleep(10000);
    line.send(Bytes(f.begin() + 3, f.end()));
    const Bytes r = line.receive(11);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0], 0x06);
    // The 11-byte reply begins with the acknowledge, and its last byte is the parked flag.
    EXPECT_EQ(r[10], 0) << "not parked";
    Bytes junk(600);
    // 600 bytes of (i * 131 + 7) mod 256. The replies they provoke are drained for 100 ms, so the
    // next exchange reads only its own answer.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
    line.send(junk);
    ::usleep(200000);
    line.receive(4096, 100);
    EXPECT_EQ(line.exchange({0xE0, 0xFF}, 1), Bytes{0x01}) << "still answering";
}

TEST(SimPty, WireTimingPacesTheReply) {
    SimProcess sim({"--pty", "--latency-ms", "0"});
    Client line(sim.first_line());
    ASSERT_TRUE(line.ok());
    const auto start = SteadyClock::now();
    ASSERT_EQ(line.exchange(Frame(0xE0, 'K'), 49, 2000).size(), 49u);
    const auto took = std::chrono::duration<double>(SteadyClock::now() - start).count();
    // The 8-byte request plus the 49-byte reply make 57 bytes of 10 bits each (start, 8 data,
    // stop): at least 0.0297 s at 19200 baud.
    EXPECT_GE(took, 57 * 10.0 / 19200.0) << "57 bytes at 19200 baud cannot go faster";
}

TEST(SimPty, WritesATranscriptAndStopsOnSignal) {
    const auto dir = TempDir();
    const auto transcript = dir / "transcript.txt";
    const auto link = dir / "com3";
    SimProcess sim({"--pty", "--transcript", transcript.string(), "--link", link.string()});
    const std::string path = sim.first_line();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
    {
        Client line(link.string());
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(line.exchange({0xE1, 0xF1}, 1), Bytes{0x00});
    }
    sim.terminate();
    EXPECT_EQ(sim.wait_exit(3000), 0);
    // symlink_status checks the link itself, so a link left pointing at a vanished pty still
    // counts as present.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "link removed";
    std::ifstream in(transcript);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" > E1 F1 [encoder byte 0]\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(" < 00\n"), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
}

TEST(SimPty, FaultOptionsShowOnTheLine) {
    const auto dir = TempDir();
    const auto state = dir / "state.txt";
    // Device 1 must stay silent, the first frame must be refused, and the program must end on its
    // own after 1.5 s. The state file makes it start parked and report another version.
    std::ofstream(state) << "device1.encoder = -2\nparked = 1\ndevice0.version = VEXAII V3.0.1\n";
    SimProcess sim({"--pty", "--state", state.string(), "--silent", "1", "--nak-first", "1",
                    "--close-after", "1.5"});
    Client line(sim.first_line());
    ASSERT_TRUE(line.ok());
    // A 200 ms limit, since no answer is expected.
    EXPECT_TRUE(line.exchange({0xE1, 0xFF}, 1, 200).empty()) << "silent device";
    EXPECT_EQ(line.exchange(Frame(0xE0, 'r'), 11), Bytes{0x15}) << "first frame refused";
    const Bytes r = line.exchange(Frame(0xE0, 'r'), 11);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[10], 1) << "parked from the state file";
    const Bytes v = line.exchange(Frame(0xE0, 'V'), 15);
    EXPECT_EQ(std::string(v.begin(), v.end()), std::string("\x06VEXAII V3.0.1\r"));
    EXPECT_EQ(sim.wait_exit(3000), 0) << "the line closes after 1.5 s";
    std::filesystem::remove_all(dir);
}

TEST(SimPty, RefusesABadCommandLine) {
    // Each of these must end with exit code 2, the empty command line included.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--pty", "--tty", "/dev/null"}, {"--pty", "--silent", "2"}, {"--pty", "--frobnicate"},
        {"--pty", "--encoder-jump", "0:12"},
    };
    for (const auto& args : cases) {
        SimProcess sim(args);
        EXPECT_EQ(sim.wait_exit(3000), 2);
    }
    const auto dir = TempDir();
    std::ofstream(dir / "bad.txt") << "device0.encoder = x\n";
    SimProcess sim({"--pty", "--state", (dir / "bad.txt").string()});
    // A value in the state file that is not a number ends the program with exit code 1 instead.
    EXPECT_EQ(sim.wait_exit(3000), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
