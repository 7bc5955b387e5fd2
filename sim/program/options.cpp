/*
 * Parses the vexa-sim command line into ProgramOptions. ParseOptions walks the arguments once and
 * takes the next argument as the value of any option that needs one. It hands that value to small
 * checkers that convert the text to a number, a device, an on/off flag, or a compound encoder-jump
 * or power-on spec, each rejecting anything outside its range. Every rejection goes through Bad,
 * so the caller gets one std::invalid_argument naming the option and the text. A repeated
 * single-valued option overwrites the earlier value, while encoder jumps and power-ons accumulate.
 */
#include "options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace vexa::sim {

namespace {

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

// Accepts the text only when from_chars consumed all of it and the result lies in [lo, hi]
// inclusive. "2.5x", an empty string, a leading space or '+', and a value that from_chars reports
// as out of range all fail.
double Number(const std::string& option, const std::string& text, double lo, double hi) {
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < lo || value > hi) {
        Bad(option + ": bad value '" + text + "'");
    }
    return value;
}

// Takes a string_view so that Jump can pass a slice of its text. The whole-text and
// inclusive-range rules are the same as for Number, and an overflow of int64_t fails as out of
// range.
int64_t Integer(const std::string& option, std::string_view text, int64_t lo, int64_t hi) {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < lo || value > hi) {
        Bad(option + ": bad value '" + std::string(text) + "'");
    }
    return value;
}

int Device(const std::string& option, const std::string& text) {
    // The 0..1 range makes the narrowing cast lossless and lets callers index the two-element
    // per-device arrays directly.
    return static_cast<int>(Integer(option, text, 0, 1));
}

bool OnOff(const std::string& option, const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    // Bad is [[noreturn]], so no return value is needed after this call.
    Bad(option + ": expected on or off, got '" + text + "'");
}

// "DEV:STEPS@SECONDS"
EncoderJumpOption Jump(const std::string& option, const std::string& text) {
    const auto colon = text.find(':');
    const auto at = text.find('@');
    if (colon == std::string::npos || at == std::string::npos || at < colon) {
        Bad(option + ": expected DEVICE:STEPS@SECONDS, got '" + text + "'");
    }
    EncoderJumpOption jump;
    jump.device = Device(option, text.substr(0, colon));
    // Steps are limited to the 32-bit range even though the field is int64_t.
    jump.steps = Integer(option, std::string_view(text).substr(colon + 1, at - colon - 1), INT32_MIN, INT32_MAX);
    jump.after_s = Number(option, text.substr(at + 1), 0.0, 1e9);
    return jump;
}

// "DEV@SECONDS"
PowerOnOption PowerOn(const std::string& option, const std::string& text) {
    // Splits at the first '@': "0@12" powers device 0 on 12 seconds after start.
    const auto at = text.find('@');
    if (at == std::string::npos) Bad(option + ": expected DEVICE@SECONDS, got '" + text + "'");
    PowerOnOption power;
    power.device = Device(option, text.substr(0, at));
    power.after_s = Number(option, text.substr(at + 1), 0.0, 1e9);
    return power;
}

}  // namespace

const char* UsageText() {
    return "usage: vexa-sim (--pty | --tty PATH) [options]\n"
           "  --pty                   create a pseudo-terminal and print its path on standard output\n"
           "  --tty PATH              serve an existing tty instead\n"
           "  --link PATH             also make PATH a symbolic link to the device (e.g. dosdevices/com3)\n"
           "  --wire-timing on|off    pace bytes at 19200 baud, 10 bits a byte (default on)\n"
           "  --latency-ms MS         delay before each reply (default 2)\n"
           "  --state FILE            initial state (parameter blocks, counts, park flag, versions)\n"
           "  --nvram FILE            keep both parameter blocks in FILE across restarts (read at start\n"
           "                          when it exists, written whenever a block changes)\n"
           "  --transcript FILE       write every request and reply with time stamps (- = stderr)\n"
           "  --version0 TEXT         firmware version text of device 0 (default \"VEXAII V2.7.1\")\n"
           "  --version1 TEXT         the same for device 1\n"
           "  --seed N                seed of the random faults (default 1)\n"
           "faults:\n"
           "  --silent DEV            device 0 or 1 never answers\n"
           "  --stuck-moving DEV      the status request of that device always answers \"moving\"\n"
           "  --nak-first N           the first N valid frames get a negative acknowledge (0x15)\n"
           "  --nak-rate P            probability that a valid frame gets a negative acknowledge\n"
           "  --drop-rate P           probability that a reply byte is lost\n"
           "  --garble-rate P         probability that a reply byte is corrupted\n"
           "  --encoder-jump D:N@S    add N steps to the encoder of device D, S seconds after start\n"
           "  --close-after S         close the line (and end the program) S seconds after start\n"
           "  --random-faults S       every S seconds one random fault (silence, NAK, garbage, lost bytes,\n"
           "                          slow replies, stuck \"moving\", encoder readings off), cleared after\n"
           "  --fault-duration S      S seconds (default 5); each change is printed on standard error\n"
           "firmware loader:\n"
           "  --power-on D@S          device D is switched off until S seconds after start; its loader\n"
           "                          then listens for its handshake byte for one second\n"
           "  --loader-drop-reply N   the reply to the N-th data packet of an upload is lost\n"
           "  --loader-refuse N       the N-th data packet of an upload is refused (0xE7 0x15)\n"
           "  --loader-silent-after N the loader answers nothing after N data packets\n"
           "  --flash-dump FILE       write the flashed words of both devices to FILE after each\n"
           "                          upload's end instruction and at exit\n";
}

ProgramOptions ParseOptions(const std::vector<std::string>& args) {
    ProgramOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The lambda advances i past the value, so the loop's ++i lands on the next option. An
        // option given last without its value fails with "missing value".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) Bad(a + ": missing value");
            return args[++i];
        };
        // --help only sets a flag. Parsing goes on, so a later bad option still raises.
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--pty") {
            o.create_pty = true;
        } else if (a == "--tty") {
            o.tty_path = value();
        } else if (a == "--link") {
            o.link_path = value();
        } else if (a == "--wire-timing") {
            o.wire_timing = OnOff(a, value());
        } else if (a == "--latency-ms") {
            o.latency_ms = Number(a, value(), 0.0, 60000.0);
        } else if (a == "--state") {
            o.state_path = value();
        } else if (a == "--nvram") {
            o.nvram_path = value();
        } else if (a == "--transcript") {
            o.transcript_path = value();
        } else if (a == "--version0") {
            o.versions[0] = value();
        } else if (a == "--version1") {
            o.versions[1] = value();
        } else if (a == "--seed") {
            // The checked range makes the cast to uint32_t lossless.
            o.seed = static_cast<uint32_t>(Integer(a, value(), 0, UINT32_MAX));
        } else if (a == "--silent") {
            // Device's 0..1 range keeps this index inside the two-element array.
            o.silent[static_cast<size_t>(Device(a, value()))] = true;
        } else if (a == "--stuck-moving") {
            o.stuck_moving[static_cast<size_t>(Device(a, value()))] = true;
        } else if (a == "--nak-first") {
            o.nak_first = static_cast<int>(Integer(a, value(), 0, 1000000));
        } else if (a == "--nak-rate") {
            o.nak_rate = Number(a, value(), 0.0, 1.0);
        } else if (a == "--drop-rate") {
            o.drop_rate = Number(a, value(), 0.0, 1.0);
        } else if (a == "--garble-rate") {
            o.garble_rate = Number(a, value(), 0.0, 1.0);
        } else if (a == "--encoder-jump") {
            o.encoder_jumps.push_back(Jump(a, value()));
        } else if (a == "--close-after") {
            o.close_after_s = Number(a, value(), 0.0, 1e9);
        } else if (a == "--power-on") {
            o.power_ons.push_back(PowerOn(a, value()));
        } else if (a == "--loader-drop-reply") {
            // The three loader counters refuse 0 on the command line, so their default 0 is the
            // only way to have none of them.
            o.loader_drop_reply = static_cast<int>(Integer(a, value(), 1, 1000000));
        } else if (a == "--loader-refuse") {
            o.loader_refuse = static_cast<int>(Integer(a, value(), 1, 1000000));
        } else if (a == "--loader-silent-after") {
            o.loader_silent_after = static_cast<int>(Integer(a, value(), 1, 1000000));
        } else if (a == "--flash-dump") {
            o.flash_dump_path = value();
        } else if (a == "--random-faults") {
            // The random fault period is at least 1 second and the fault duration at least 0.1
            // second.
            o.random_fault_period_s = Number(a, value(), 1.0, 1e9);
        } else if (a == "--fault-duration") {
            o.random_fault_duration_s = Number(a, value(), 0.1, 1e9);
        } else {
            Bad("unknown option '" + a + "'");
        }
    }
    // The equality holds when both or neither of --pty and --tty were given, and both cases fail.
    // With --help the check is skipped, so "vexa-sim --help" alone parses.
    if (!o.help && o.create_pty == !o.tty_path.empty()) Bad("give exactly one of --pty and --tty PATH");
    return o;
}

}  // namespace vexa::sim
