// vexa-sim: the VEXA II controller (devices 0xE0 and 0xE1) on a pseudo-terminal or a tty.
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "initial_state.h"
#include "line.h"
#include "nonvolatile_file.h"
#include "platform/clock.h"
#include "program/options.h"
#include "program/serve.h"

namespace {

using vexa::sim::Line;
using vexa::sim::ProgramOptions;

void ApplyFaults(Line& line, const ProgramOptions& o, double origin) {
    for (int d = 0; d < 2; ++d) {
        const auto i = static_cast<size_t>(d);
        if (o.versions[i]) line.set_version(d, *o.versions[i]);
        line.set_silent(d, o.silent[i]);
        line.set_stuck_moving(d, o.stuck_moving[i]);
    }
    line.nak_next_frames(o.nak_first);
    line.set_nak_probability(o.nak_rate);
    line.set_drop_probability(o.drop_rate);
    line.set_garble_probability(o.garble_rate);
    for (const auto& jump : o.encoder_jumps) line.schedule_encoder_jump(jump.device, jump.steps, origin + jump.after_s);
}

int Run(const ProgramOptions& o) {
    auto stop = vexa::sim::StopSignals();
    const auto clock = vexa::platform::make_system_clock();
    vexa::sim::LineOptions line_options;
    line_options.wire_timing = o.wire_timing;
    line_options.latency_s = o.latency_ms / 1000.0;
    line_options.seed = o.seed;
    Line line(*clock, line_options);
    const double origin = line.now();

    if (!o.state_path.empty()) ApplyInitialState(line, vexa::sim::LoadInitialState(o.state_path));
    ApplyFaults(line, o, origin);
    std::unique_ptr<vexa::sim::NonVolatileFile> nvram;
    if (!o.nvram_path.empty()) {
        nvram = std::make_unique<vexa::sim::NonVolatileFile>(o.nvram_path);
        nvram->load_into(line);
        nvram->save_if_changed(line);
    }

    std::ofstream transcript_file;
    if (!o.transcript_path.empty()) {
        std::ostream* out = &std::cerr;
        if (o.transcript_path != "-") {
            transcript_file.open(o.transcript_path, std::ios::out | std::ios::trunc);
            if (!transcript_file) throw std::runtime_error("cannot write the transcript " + o.transcript_path);
            out = &transcript_file;
        }
        line.set_transcript_in_memory(false);
        line.set_transcript_sink([out, origin](const vexa::sim::TranscriptEntry& e) {
            *out << vexa::sim::FormatTranscriptEntry(e, origin) << std::endl;
        });
    }

    auto device = o.create_pty ? vexa::sim::OpenPty() : vexa::sim::OpenTty(o.tty_path);
    std::unique_ptr<vexa::sim::SymbolicLink> link;
    if (!o.link_path.empty()) link = std::make_unique<vexa::sim::SymbolicLink>(device.path, o.link_path);

    std::cout << device.path << std::endl;
    std::cerr << "vexa-sim: serving devices 0xE0 and 0xE1 on " << device.path << "\n";
    std::optional<double> close_at;
    if (o.close_after_s) close_at = origin + *o.close_after_s;
    std::function<void()> after_input;
    if (nvram) after_input = [&] { nvram->save_if_changed(line); };
    return vexa::sim::Serve(device, line, stop.get(), close_at, after_input);
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    try {
        options = vexa::sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "vexa-sim: " << e.what() << "\n" << vexa::sim::UsageText();
        return 2;
    }
    if (options.help) {
        std::cout << vexa::sim::UsageText();
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::cerr << "vexa-sim: " << e.what() << "\n";
        return 1;
    }
}
