// The firmware upload through the portable serial port against the vexa-sim program on a pty:
// the sample file written by the project's script, the flashed image the program dumps, and
// the loader entered at power-up.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "config/firmware_loader.h"
#include "config/firmware_upload.h"
#include "support/test_platform.h"

// Passed to posix_spawnp so each child inherits this process's environment, including the
// VEXA_COM_DIR that SetUp sets.
extern char** environ;

namespace vexa::config {
namespace {

using Words = std::map<uint32_t, uint16_t>;

// Starts args[0], looked up on PATH by posix_spawnp, with the rest as its arguments, and returns
// its pid or -1 when the spawn fails. The argv pointers point into `args`, which is taken by value
// and lives until the call returns.
pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Blocks until the child ends and returns its exit code. It returns -1 when waitpid fails or the
// child was ended by a signal, so a killed program never reads as a success.
int WaitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps only what the tests check: the last progress percent, the last info text and every message
// shown, in order. The other calls do nothing, so the upload never waits on a user.
class NullSink final : public UploadSink {
public:
    void set_progress(int percent) override { last_progress = percent; }
    void set_info(const std::string& text) override { info = text; }
    void show_message(const std::string& text, const std::string&) override { messages.push_back(text); }
    void set_busy(bool) override {}
    void process_messages() override {}
    void beep() override {}
    void settle() override {}
    int last_progress = -1;
    std::string info;
    std::vector<std::string> messages;
};

class FirmwarePty : public ::testing::Test {
protected:
    // VEXA_COM_DIR names the same folder in which start_sim has the simulator make its com3 link,
    // and it is set before anything is spawned.
    void SetUp() override {
        ::setenv("VEXA_COM_DIR", folder.path().c_str(), 1);
        const auto script = std::filesystem::path(VEXA_SOURCE_DIR) / "scripts" / "make-sample-firmware.py";
        // Writes a 200-record sample file to `hex`. A missing python3 or a failing script stops
        // the test here.
        ASSERT_EQ(WaitFor(Spawn({"python3", script.string(), hex, "--records", "200"})), 0);
        clock = platform::make_system_clock();
        opener = platform::make_system_serial_opener();
        PlatformServices services;
        services.clock = clock.get();
        services.ports = opener.get();
        services.pump = &pump;
        services.documents_folder = folder.path();
        state = std::make_unique<DriverState>(services);
    }

    // Stops a simulator still running and reaps it. A test that has already done so sets `sim` to
    // -1.
    void TearDown() override {
        if (sim > 0) {
            ::kill(sim, SIGTERM);
            WaitFor(sim);
        }
    }

    // Wire timing is off so the upload is not paced, and every flashed word goes to `dump`. The
    // loop polls up to 300 times, 10 ms apart (about 3 s), for the com3 link that appears once the
    // pty exists.
    void start_sim(std::vector<std::string> extra) {
        std::vector<std::string> args = {VEXA_SIM_PROGRAM, "--pty", "--wire-timing", "off", "--link",
                                         folder.path() + "com3", "--flash-dump", dump};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = Spawn(args);
        ASSERT_GT(sim, 0);
        for (int i = 0; i < 300 && !std::filesystem::is_symlink(folder.path() + "com3"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::is_symlink(folder.path() + "com3"));
    }

    // Reads the dump as lines of device number, hex address and hex word, keeping only those of
    // `device`. A later line for the same address replaces an earlier one, so the map holds what
    // the flash ends up with.
    Words dumped(int device) const {
        Words words;
        std::ifstream in(dump);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            int d = -1;
            std::string address, word;
            fields >> d >> address >> word;
            if (d == device) words[std::stoul(address, nullptr, 16)] = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
        }
        return words;
    }

    // Builds the flash the file should produce: every data record the loader does not skip, cut
    // into little-endian words at its word address plus k/2. For example, bytes 0x34 0x12 at k = 0
    // give word 0x1234. An odd last byte is dropped by the k + 1 < size test.
    Words file_words() const {
        Words words;
        for (const auto& r : ReadIntelHexFile(hex).records) {
            if (r.type != HexRecordType::Data || loader::IsSkipped(r)) continue;
            for (size_t k = 0; k + 1 < r.data.size(); k += 2)
                words[loader::WordAddress(r) + static_cast<uint32_t>(k / 2)] =
                    static_cast<uint16_t>(r.data[k] | (r.data[k + 1] << 8));
        }
        return words;
    }

    ::vexa::testing::TempFolder folder;
    ::vexa::testing::CountingPump pump;
    // Declared after `folder`, so folder.path() is already set when these are initialised.
    std::string hex = folder.path() + "sample.hex";
    std::string dump = folder.path() + "flash.txt";
    std::unique_ptr<platform::Clock> clock;
    std::unique_ptr<platform::SerialPortOpener> opener;
    std::unique_ptr<DriverState> state;
    pid_t sim = -1;
    NullSink sink;
    // Never set, so each upload runs to its end.
    std::atomic<bool> cancel{false};
};

TEST_F(FirmwarePty, SampleFileFlashedIntoDeltaEqualsTheFile) {
    start_sim({});
    UploadOptions options;
    options.device = 1;
    EXPECT_EQ(ProgramFirmware(*state, 3, hex, options, cancel, sink), UploadOutcome::Flashed);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(sink.info, upload_text::kDone);
    EXPECT_EQ(sink.last_progress, 100);
    // More than 1000 words shows the sample is large enough for the comparison to mean something.
    EXPECT_GT(file_words().size(), 1000u);
    EXPECT_EQ(dumped(1), file_words());
    // Only device 1 was chosen, so device 0 must receive nothing.
    EXPECT_TRUE(dumped(0).empty());
}

TEST_F(FirmwarePty, ModuleSwitchedOnDuringTheHandshakeIsFlashed) {
    // With automatic off, the single message expected is the power-up prompt, and the default
    // device 0 still gets the whole image.
    start_sim({"--power-on", "0@1.5"});
    UploadOptions options;
    options.automatic = false;
    EXPECT_EQ(ProgramFirmware(*state, 3, hex, options, cancel, sink), UploadOutcome::Flashed);
    EXPECT_EQ(sink.messages, std::vector<std::string>{upload_text::kPowerUp});
    EXPECT_EQ(dumped(0), file_words());
}

TEST_F(FirmwarePty, RefusedPacketStopsTheTransferAndTheRestIsNeverFlashed) {
    start_sim({"--loader-refuse", "5"});
    EXPECT_EQ(ProgramFirmware(*state, 3, hex, UploadOptions{}, cancel, sink), UploadOutcome::TransferFailed);
    EXPECT_EQ(sink.messages, std::vector<std::string>{upload_text::kTransferError});
    ::kill(sim, SIGTERM);
    WaitFor(sim);
    sim = -1;
    // 4 * 8 words: four accepted packets of eight words each.
    EXPECT_EQ(dumped(0).size(), 4u * 8u) << "the four packets before the refused one";
}

}  // namespace
}  // namespace vexa::config
