// vexa-sim: the VEXA II controller (devices 0xE0 and 0xE1) on a pseudo-terminal or a tty.
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "initial_state.h"
#include "line.h"
#include "nonvolatile_file.h"
#include "random_faults.h"
#include "platform/clock.h"
#include "program/options.h"
#include "program/serve.h"

namespace {

using vexa::sim::Line;
using vexa::sim::ProgramOptions;

// Scheduled times are absolute on the line's clock, origin plus the option's offset: with origin
// 1000.0, a jump "after 5 s" fires at 1005.0. A device keeps its own version unless an option
// gives one.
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
    for (const auto& power : o.power_ons) {
        // Switched off at once, so the device stays dark until its scheduled power-on.
        line.power_off(power.device);
        line.schedule_power_on(power.device, origin + power.after_s);
    }
    line.drop_loader_reply(o.loader_drop_reply);
    line.refuse_loader_packet(o.loader_refuse);
    line.silence_loader_after(o.loader_silent_after);
}

// One line per flashed word: device, word address and word in hexadecimal ("1 0010 3412").
void WriteFlashDump(const std::string& path, const std::array<std::map<uint32_t, uint16_t>, 2>& images) {
    // Everything goes to a temporary file that is then renamed over the path, so a reader sees
    // either the previous whole dump or the new one. A failed write throws before the rename,
    // leaving the old dump in place.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::out | std::ios::trunc);
        for (int d = 0; d < 2; ++d) {
            for (const auto& [address, word] : images[static_cast<size_t>(d)]) {
                char text[32];
                std::snprintf(text, sizeof text, "%d %04X %04X\n", d, static_cast<unsigned>(address),
                              static_cast<unsigned>(word));
                out << text;
            }
        }
        if (!out) throw std::runtime_error("cannot write the flash dump " + path);
    }
    std::rename(temp.c_str(), path.c_str());
}

// Builds the line, serves it until a stop signal or the close time, then writes the final flash
// dump and reports the final counts. The result is Serve's status.
int Run(const ProgramOptions& o) {
    auto stop = vexa::sim::StopSignals();
    const auto clock = vexa::platform::make_system_clock();
    vexa::sim::LineOptions line_options;
    line_options.wire_timing = o.wire_timing;
    line_options.latency_s = o.latency_ms / 1000.0;
    line_options.seed = o.seed;
    Line line(*clock, line_options);
    // Every relative time in the options and every transcript timestamp is measured from this
    // instant.
    const double origin = line.now();

    // The state file comes first, so the faults and the non-volatile file then act on a line
    // already in its loaded state.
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
        // "-" sends the transcript to standard error. Any other path is truncated and written.
        std::ostream* out = &std::cerr;
        if (o.transcript_path != "-") {
            transcript_file.open(o.transcript_path, std::ios::out | std::ios::trunc);
            if (!transcript_file) throw std::runtime_error("cannot write the transcript " + o.transcript_path);
            out = &transcript_file;
        }
        line.set_transcript_in_memory(false);
        // The sink keeps a pointer to transcript_file, which must outlive Serve. std::endl flushes
        // each entry as it is written.
        line.set_transcript_sink([out, origin](const vexa::sim::TranscriptEntry& e) {
            *out << vexa::sim::FormatTranscriptEntry(e, origin) << std::endl;
        });
    }

    // The map is shared with the flash sink. It is written empty at once, so the dump file exists
    // before any flashing.
    auto images = std::make_shared<std::array<std::map<uint32_t, uint16_t>, 2>>();
    if (!o.flash_dump_path.empty()) {
        WriteFlashDump(o.flash_dump_path, *images);
        // Each flash replaces that device's whole word map, then rewrites the dump for both
        // devices.
        line.set_flash_sink([images, path = o.flash_dump_path](int d, const std::map<uint32_t, uint16_t>& words) {
            (*images)[static_cast<size_t>(d)] = words;
            WriteFlashDump(path, *images);
        });
    }

    auto device = o.create_pty ? vexa::sim::OpenPty() : vexa::sim::OpenTty(o.tty_path);
    std::unique_ptr<vexa::sim::SymbolicLink> link;
    if (!o.link_path.empty()) link = std::make_unique<vexa::sim::SymbolicLink>(device.path, o.link_path);

    // Standard output carries only the device path; every other message goes to standard error.
    std::cout << device.path << std::endl;
    std::cerr << "vexa-sim: serving devices 0xE0 and 0xE1 on " << device.path << "\n";
    std::optional<double> close_at;
    if (o.close_after_s) close_at = origin + *o.close_after_s;
    std::function<void(double)> tick;
    std::unique_ptr<vexa::sim::RandomFaults> weather;
    if (o.random_fault_period_s) {
        weather = std::make_unique<vexa::sim::RandomFaults>(*o.random_fault_period_s, o.random_fault_duration_s, o.seed,
                                                            origin, o.latency_ms / 1000.0);
        // Captures weather, line and origin by reference; all of them live until Run returns,
        // after Serve.
        tick = [&](double now) {
            const std::string what = weather->tick(line, now);
            if (!what.empty()) std::cerr << "vexa-sim: " << now - origin << " s " << what << std::endl;
        };
    }
    if (nvram) {
        // The blocks reach the file within 100 ms of a write, whatever else the tick does.
        tick = [&, faults = std::move(tick)](double now) {
            if (faults) faults(now);
            nvram->save_if_changed(line);
        };
    }
    const int status = vexa::sim::Serve(device, line, stop.get(), close_at, tick);
    if (!o.flash_dump_path.empty()) {
        // The final dump takes both devices' words from the line itself, not from what the sink
        // collected.
        for (int d = 0; d < 2; ++d) (*images)[static_cast<size_t>(d)] = line.flashed_words(d);
        WriteFlashDump(o.flash_dump_path, *images);
    }
    // The truth at the end, for a client that compares its own reading.
    std::cerr << "vexa-sim: final counts " << line.encoder_count(0) << " " << line.encoder_count(1) << std::endl;
    return status;
}

}  // namespace

// Exit status 2 for bad options, with the usage text on standard error. 0 for help. 1 for any
// exception in Run. Otherwise, Serve's status.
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
