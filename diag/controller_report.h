// What vexa-diag reads from the controller. Every request here only reads: the devices' status
// and encoder bytes (raw requests), and the frames 'V' (version), 'K' (parameter block), 'r'
// (status) and 'J' (one byte of parameter memory, for the PEC table). Nothing is written.
//
// Every value is read until two readings agree and checked against its range (diag/agreed_read.h);
// a device that fails is reported as far as it was read, the other one whole, and the report
// ends with one verdict (diag/verdict.h).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/link.h"
#include "parameter_fields.h"
#include "verdict.h"

namespace vexa::diag {

// A failure that ends the tool before any reading: one line for the user, and its exit code.
struct DiagFailure : std::runtime_error {
    DiagFailure(int code, const std::string& line) : std::runtime_error(line), exit_code(code) {}
    int exit_code;
};

// The controller's status frame 'r' of one device.
struct DeviceStatus {
    std::optional<double> rate;  // microsteps per second of the running base rate; none when standing
    int32_t pec_index = 0;       // worm slot 0..99
    int32_t pec_counter = 0;     // encoder count modulo 25600
    int32_t pec_state = 0;       // 0 off, 1 playback, 2 waiting for the worm's zero, 3 recording
    int32_t park = 0;
};

struct DeviceReport {
    Verdict verdict = Verdict::AllGood;
    std::string problem;  // the line that says what failed; empty when every value was read
    bool read_whole() const { return problem.empty(); }
    std::string version_text;
    bool idle = false;
    int32_t encoder = 0;
    ParameterBlock block{};
    ParameterFields fields;
    DeviceStatus status;
};

struct ControllerReport {
    std::array<DeviceReport, 2> devices;
    std::vector<int16_t> pec_table;  // filled on request: 100 words, one per worm slot
    std::string pec_table_problem;   // the table was asked for and could not be read
    Verdict verdict = Verdict::AllGood;
    // The lines that say what failed, one per failure.
    std::vector<std::string> problems() const;
};

// The counts and speeds that --watch refreshes.
struct Sample {
    std::array<int32_t, 2> encoder{};
    std::array<std::optional<double>, 2> rate;
    Verdict verdict = Verdict::AllGood;
    std::string problem;  // empty when both axes were read
};

ControllerReport ReadReport(link::Link& link, const std::string& port_name, bool with_pec_table);
Sample ReadSample(link::Link& link);

// "off", "playback"... in French, as printed.
std::string PecStateName(int32_t state);

}  // namespace vexa::diag
