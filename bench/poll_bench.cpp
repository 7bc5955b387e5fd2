// Cost of one position poll against vexa-sim on a pty with wire timing on. Its floor is the time
// a bare client takes for the same exchanges on the same line (each request written, its reply
// read, nothing else): the least any client needs there, since every exchange also waits on the
// pty's hand-overs and the simulator's wake-ups, which no driver can save. The goal is judged on
// the poll's time over that floor, together with the requests per poll. The wire floor (10 bits
// a byte at 19200 baud plus the simulator's reply latency for each reply) is printed beside it,
// as are the bare client's and the poll's ratios to it. Usage: poll_bench [polls] (default 30).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_program.h"
#include "connection/close.h"
#include "connection/connect.h"
#include "platform/portable/memory_registry.h"
#include "position/poll.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

namespace {

constexpr double kByteSeconds = 10.0 / 19200.0;
constexpr double kLatencySeconds = 0.002;

// A request ('>') or reply ('<') line of the simulator's transcript, with its bytes.
struct WireLine {
    bool request = false;
    std::vector<uint8_t> bytes;
};

// The request and reply lines of the transcript from line `from` on, in order.
std::vector<WireLine> wire_lines(const std::string& path, size_t from) {
    std::ifstream in(path);
    std::string line;
    std::vector<WireLine> out;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < from) continue;
        std::istringstream words(line);
        std::string time, mark, word;
        words >> time >> mark;
        if (mark != ">" && mark != "<") continue;
        WireLine wire{mark == ">", {}};
        while (words >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])))
            wire.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        out.push_back(std::move(wire));
    }
    return out;
}

struct Transcript {
    size_t requests = 0, replies = 0, bytes = 0;
};

// Counts the requests, replies and bytes of the lines.
Transcript count(const std::vector<WireLine>& lines) {
    Transcript t;
    for (const WireLine& l : lines) {
        (l.request ? t.requests : t.replies)++;
        t.bytes += l.bytes.size();
    }
    return t;
}

// One request of the transcript and the length of its reply.
struct Exchange {
    std::vector<uint8_t> request;
    size_t reply_bytes = 0;
};

// The request/reply pairs of the lines, in order.
std::vector<Exchange> exchanges(const std::vector<WireLine>& lines) {
    std::vector<Exchange> out;
    for (const WireLine& l : lines) {
        if (l.request) out.push_back({l.bytes, 0});
        else if (!out.empty()) out.back().reply_bytes += l.bytes.size();
    }
    return out;
}

// Seconds that a bare client takes for the same exchanges on the same line: each request
// written, its reply read, nothing else. What the poll takes beyond this is the driver's own.
double bare_seconds(vexa::platform::SerialPortOpener& ports, const std::vector<Exchange>& list) {
    const vexa::platform::PortHandle port = ports.open("COM3");
    if (!port || !port->configure()) return 0;
    port->set_timeouts(500, 500);
    std::vector<uint8_t> reply(64);
    const auto start = std::chrono::steady_clock::now();
    for (const Exchange& e : list) {
        port->write(e.request.data(), static_cast<uint32_t>(e.request.size()));
        if (e.reply_bytes > 0) port->read(reply.data(), static_cast<uint32_t>(std::min(e.reply_bytes, reply.size())));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t line_count(const std::string& path) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vexa;
    const int polls = argc > 1 ? std::atoi(argv[1]) : 30;
    const auto dir = std::filesystem::temp_directory_path() / ("vexa-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string transcript = (dir / "transcript.log").string();
    const std::string link = (dir / "com3").string();

    const ChildProgram sim({VEXA_SIM_PROGRAM, "--pty", "--wire-timing", "on", "--link", link, "--transcript", transcript});
    if (!sim.started()) {
        std::fprintf(stderr, "vexa-sim could not be started\n");
        return 1;
    }
    WaitForLink(link);

    ::setenv("VEXA_COM_DIR", dir.c_str(), 1);
    auto clock = platform::make_system_clock();
    auto ports = platform::make_system_serial_opener();
    auto ids = platform::make_system_message_pump();
    platform::MemoryRegistry registry;
    registry.put("Port", platform::RegistryValue::from_dword(3));
    registry.put("FindAutoPort", platform::RegistryValue::from_dword(0));
    registry.put("LogEnabled", platform::RegistryValue::from_dword(std::getenv("VEXA_BENCH_LOG") ? 1 : 0));
    ui::HeadlessToolkit toolkit(*clock);
    ui::ToolkitMessagePump pump(toolkit, *ids);
    PlatformServices services;
    services.clock = clock.get();
    services.ports = ports.get();
    services.pump = &pump;
    services.registry = &registry;
    services.toolkit = &toolkit;
    services.documents_folder = (dir / "docs").string() + "/";
    int status = 1;
    {
        DriverState state(services);
        int32_t period = 0;
        if (std::getenv("VEXA_BENCH_LOG")) std::printf("log: %s\n", state.log.file_path().c_str());
        if (!connection::InitCodeursDevice(state, period, 0, 0.8, -0.1)) {
            std::fprintf(stderr, "no connection to vexa-sim\n");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const size_t from = line_count(transcript);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < polls; ++i) position::RetrieveDataAlphaDelta_Internal(state);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::vector<WireLine> lines = wire_lines(transcript, from);
            const Transcript t = count(lines);
            const std::vector<Exchange> polled = exchanges(lines);
            connection::CloseCodeursDevice(state);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double bare = bare_seconds(*ports, polled);
            const double wire_floor = t.bytes * kByteSeconds + t.replies * kLatencySeconds;
            const auto per_poll_ms = [polls](double s) { return s * 1000 / polls; };
            std::printf("polls: %d\n", polls);
            std::printf("per poll: %.1f requests, %.1f bytes on the wire\n", double(t.requests) / polls,
                        double(t.bytes) / polls);
            std::printf("measured per poll: %.2f ms\n", per_poll_ms(seconds));
            std::printf("wire floor per poll: %.2f ms (wire time + %.0f ms reply latency each); the poll takes "
                        "%.3f × it\n", per_poll_ms(wire_floor), kLatencySeconds * 1000, seconds / wire_floor);
            if (bare > 0) {
                std::printf("a bare client, the same exchanges: %.2f ms per poll, %.3f × the wire floor\n",
                            per_poll_ms(bare), bare / wire_floor);
                std::printf("ratio to floor: %.3f (goal: at most 1.03; the floor: the bare client's time)\n",
                            seconds / bare);
            } else {
                std::fprintf(stderr, "the bare client could not open the line\n");
            }
            std::printf("requests per tracking poll: %.1f (goal: 8 encoder bytes, 1 or 2 status, 1 'r' when idle: "
                        "at most 11)\n", double(t.requests) / polls);
            status = bare > 0 ? 0 : 1;
        }
    }
    if (!std::getenv("VEXA_BENCH_LOG")) std::filesystem::remove_all(dir);
    return status;
}
