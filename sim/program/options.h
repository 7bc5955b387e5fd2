// Command line of the vexa-sim program.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::sim {

struct EncoderJumpOption {
    int device = 0;
    int64_t steps = 0;
    double after_s = 0.0;
};

struct PowerOnOption {
    int device = 0;
    double after_s = 0.0;
};

struct ProgramOptions {
    bool create_pty = false;
    std::string tty_path;   // serve this tty instead of a new pty
    std::string link_path;  // optional symbolic link to the served device
    bool wire_timing = true;
    double latency_ms = 2.0;
    std::string state_path;
    std::string nvram_path;  // the parameter blocks' non-volatile memory across restarts
    std::string transcript_path;  // "-" for standard error
    std::array<std::optional<std::string>, 2> versions;
    uint32_t seed = 1;
    std::array<bool, 2> silent{};
    std::array<bool, 2> stuck_moving{};
    double nak_rate = 0.0;
    int nak_first = 0;
    double drop_rate = 0.0;
    double garble_rate = 0.0;
    std::vector<EncoderJumpOption> encoder_jumps;
    std::optional<double> close_after_s;
    std::vector<PowerOnOption> power_ons;
    int loader_drop_reply = 0;
    int loader_refuse = 0;
    int loader_silent_after = 0;
    std::string flash_dump_path;
    std::optional<double> random_fault_period_s;
    double random_fault_duration_s = 5.0;
    bool help = false;
};

// Raises std::invalid_argument with a message for a bad command line.
ProgramOptions ParseOptions(const std::vector<std::string>& args);

const char* UsageText();

}  // namespace vexa::sim
