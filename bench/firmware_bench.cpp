// Time of a firmware upload of the sample file against vexa-sim on a pty with wire timing on,
// as a ratio to its floor: the wire time of every packet and reply of the transfer (10 bits a
// byte at 19200 baud) plus the simulator's reply latency for each reply. The flashed image the
// simulator dumps is compared with the file's words. The barest client on the same line is timed
// after it, side by side, to show what the machine itself costs.
// Usage: firmware_bench [file.hex]   (default: the sample written by scripts/make-sample-firmware.py)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "config/firmware_loader.h"
#include "config/firmware_upload.h"
#include "config/intel_hex.h"
#include "link/protocol.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kByteSeconds = 10.0 / 19200.0;
constexpr double kLatencySeconds = 0.002;

// Notes the moments the transfer starts and ends.
class TimingSink final : public vexa::config::UploadSink {
public:
    void set_progress(int) override {}
    void set_info(const std::string& text) override {
        if (text == vexa::config::upload_text::kInProgress) transfer_start = SteadyClock::now();
        if (text == vexa::config::upload_text::kDone) transfer_end = SteadyClock::now();
    }
    void show_message(const std::string& text, const std::string&) override {
        std::printf("message: %s\n", text.c_str());
    }
    void set_busy(bool) override {}
    void process_messages() override {}
    void beep() override {}
    void settle() override {}
    SteadyClock::time_point transfer_start, transfer_end;
};

std::map<uint32_t, uint16_t> ReadDump(const std::string& path, int device) {
    std::map<uint32_t, uint16_t> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int d = 0;
        std::string address, word;
        fields >> d >> address >> word;
        if (d == device) words[std::stoul(address, nullptr, 16)] = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
    }
    return words;
}

// The same transfer by the barest client on the same line: 'M', the handshake, then each packet
// written and its reply read, with no purge, message pass or check. Seconds of the transfer
// and end instruction; negative when the loader did not take it.
double BareTransfer(vexa::platform::SerialPortOpener& ports, const vexa::config::HexImage& image) {
    using namespace vexa;
    auto port = ports.open("COM3");
    if (!port || !port->configure()) return -1;
    port->set_timeouts(3000, 500);
    const auto frame = link::BuildFrame(0xE0, link::Command{link::cmd::Loader, {}});
    port->write(frame.data(), static_cast<uint32_t>(frame.size()));
    uint8_t reply[2] = {};
    port->read(reply, 1);
    for (int i = 0; i < 20; ++i) {
        const uint8_t handshake = config::loader::HandshakeByte(0);
        port->write(&handshake, 1);
        if (port->read(reply, 1) == 1 && reply[0] == config::loader::kReady) break;
    }
    const auto start = SteadyClock::now();
    for (const auto& r : image.records) {
        const auto packet = config::loader::DataPacket(r);
        if (!packet) continue;
        port->write(packet->data(), static_cast<uint32_t>(packet->size()));
        if (port->read(reply, 2) != 2 || reply[1] != config::loader::kDone) return -1;
    }
    port->write(&config::loader::kEnd, 1);
    if (port->read(reply, 1) != 1) return -1;
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vexa;
    const auto dir = std::filesystem::temp_directory_path() / ("vexa-fw-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string hex = argc > 1 ? argv[1] : (dir / "sample.hex").string();
    if (argc <= 1) {
        const auto script = std::filesystem::path(VEXA_SOURCE_DIR) / "scripts" / "make-sample-firmware.py";
        ChildProgram generator({"python3", script.string(), hex});
        if (!generator.succeeded()) {
            std::fprintf(stderr, "the sample file could not be written\n");
            return 1;
        }
    }
    const config::HexImage image = config::ReadIntelHexFile(hex);

    // The floor: every packet sent and its reply, then the end instruction and its reply.
    double floor = 0;
    size_t packets = 0, words = 0;
    std::map<uint32_t, uint16_t> expected;
    for (const auto& r : image.records) {
        const auto packet = config::loader::DataPacket(r);
        if (!packet) continue;
        ++packets;
        floor += static_cast<double>(packet->size() + 2) * kByteSeconds + kLatencySeconds;
        for (size_t k = 0; k + 1 < r.data.size(); k += 2, ++words) {
            expected[config::loader::WordAddress(r) + static_cast<uint32_t>(k / 2)] =
                static_cast<uint16_t>(r.data[k] | (r.data[k + 1] << 8));
        }
    }
    floor += 2 * kByteSeconds + kLatencySeconds;

    const std::string link = (dir / "com3").string();
    const std::string dump = (dir / "flash.txt").string();
    const ChildProgram sim({VEXA_SIM_PROGRAM, "--pty", "--wire-timing", "on", "--link", link, "--flash-dump", dump});
    if (!sim.started()) {
        std::fprintf(stderr, "vexa-sim could not be started\n");
        return 1;
    }
    WaitForLink(link);

    ::setenv("VEXA_COM_DIR", dir.c_str(), 1);
    auto clock = platform::make_system_clock();
    auto ports = platform::make_system_serial_opener();
    auto pump = platform::make_system_message_pump();
    PlatformServices services;
    services.clock = clock.get();
    services.ports = ports.get();
    services.pump = pump.get();
    services.documents_folder = (dir / "docs").string() + "/";
    int status = 1;
    {
        DriverState state(services);
        TimingSink sink;
        std::atomic<bool> cancel{false};
        const auto start = SteadyClock::now();
        const auto outcome = config::ProgramFirmware(state, 3, hex, config::UploadOptions{}, cancel, sink);
        const double whole = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (outcome != config::UploadOutcome::Flashed) {
            std::fprintf(stderr, "the upload failed\n");
        } else {
            const double transfer = std::chrono::duration<double>(sink.transfer_end - sink.transfer_start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const bool same = ReadDump(dump, 0) == expected;
            std::printf("file: %s, %d lines, %zu packets sent, %zu words\n", hex.c_str(), image.total_lines, packets,
                        words);
            std::printf("whole upload (open, 'M', handshake, transfer, end): %.3f s\n", whole);
            std::printf("transfer and end instruction: %.3f s\n", transfer);
            std::printf("floor:                        %.3f s (wire time + %.0f ms reply latency each)\n", floor,
                        kLatencySeconds * 1000);
            std::printf("ratio to floor:               %.3f (goal: at most 1.20)\n", transfer / floor);
            std::printf("flashed image equals the file: %s\n", same ? "yes" : "NO");
            const double bare = BareTransfer(*ports, image);
            if (bare > 0) {
                std::printf("bare client, same line:       %.3f s, ratio to floor %.3f (what this machine's\n"
                            "                              scheduling allows; the upload's own cost is the difference)\n",
                            bare, bare / floor);
            }
            status = same ? 0 : 1;
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
