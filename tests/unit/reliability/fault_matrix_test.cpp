// The fault matrix over the in-process controller simulator: every fault of the line or the
// controller against every operation of the exports that exist. Each cell must end in a result
// or a French error within its bound (simulated seconds, as the host would wait), and a
// reconnection on a healthy line must then work. The matrix is printed (cell, outcome, time).
// A GoTo and a park are followed as the host follows them, up to the time the host gives them;
// one that has not ended by then is a false outcome. The configuration dialog's exchanges (the
// controller's parameter memory read and written, the firmware upload) run with the driver closed,
// on a port of their own, as the dialog runs them: a message the dialog shows counts as an error,
// nothing done and nothing shown as false.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/eeprom_exchange.h"
#include "config/firmware_upload.h"
#include "position/calibration.h"
#include "connection/close.h"
#include "base/driver_error.h"
#include "base/locks.h"
#include "motion/goto.h"
#include "axis/moves.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"
#include "axis/rates.h"
#include "position/poll.h"
#include "unit/config/hex_fixtures.h"
#include "unit/connection/connection_fixture.h"
#include "windows/console.h"

namespace vexa::connection::testing {
namespace {

enum class Outcome { Ok, False, Error };

struct Fault {
    const char* name;
    std::function<void(sim::Line&)> inject;
    // What every operation may end in under this fault, unless the operation says otherwise.
    std::string allowed;  // letters: O ok, F false, E error
};

// The controller's port, for the driver and for the configuration dialog alike.
constexpr uint8_t kPort = 3;

// What an operation drives: the driver, the fake clock and window timers that the host's waiting
// moves on, the simulated line on the port, and the fixture's connection and documents folder.
struct Host {
    DriverState& state;
    platform::FakeClock& clock;
    ui::HeadlessToolkit& toolkit;
    sim::Line& line;
    const sim::SimPortOpener& ports;
    std::function<bool()> connect;
    std::string documents;

    // A quarter second of the host's wait: time passes and the window timers fire; the
    // position is polled once a second, as the host does.
    void wait_a_quarter(int pass) {
        clock.advance_ms(250);
        toolkit.process_pending();
        if (pass % 4 == 0) position::RetrieveDataAlphaDelta_Internal(state);
    }
};

struct Operation {
    const char* name;
    bool needs_connection;
    std::function<bool(Host&)> run;
    double bound_s;  // simulated seconds
};

// The longest a single poll may last (simulated seconds).
constexpr double kPollBoundS = 60;
// The console's cell: this many seconds of host polls and console refreshes.
constexpr int kConsoleSeconds = 4;

// The configuration dialog's exchanges (simulated seconds). A read: for each device a ready check
// (three attempts of a 3 s read at most) and one block. A write stops at the first value a device
// does not acknowledge within kReadyWaitSeconds; written whole with half-second replies it takes
// about 32 s. An upload: the ready check, the 30 s handshake bound, then a packet at a time, each
// reply awaited 3 s at most, the first missing one ending it.
constexpr double kEepromReadBoundS = 30;
constexpr double kEepromWriteBoundS = 240;
constexpr double kUploadBoundS = 90;

// How long the host follows a GoTo or a park before it gives up on it (simulated seconds).
constexpr double kHostGotoWaitS = 180;
constexpr double kHostParkWaitS = 300;

// A GoTo a few degrees from the polled position, followed as the host does: END every quarter
// second until it turns true; a GoTo that has not ended when the host gives up is stopped and
// counts as false.
bool goto_and_follow(Host& h) {
    double alpha = 0, delta = 0;
    {
        const Guard guard(h.state.PositionLock);
        alpha = h.state.position.PolledAlpha;
        delta = h.state.position.PolledDelta;
    }
    alpha = std::fmod(alpha + 0.1, 2 * 3.14159265358979323846);
    delta = std::clamp(delta - 0.05, -1.2, 1.2);
    double tolerance = -1;
    if (!motion::InitTelescopeSeeker(h.state, alpha, delta, 0.8, -0.1, tolerance)) return false;
    const double start = h.clock.seconds();
    for (int pass = 1; h.clock.seconds() - start < kHostGotoWaitS; ++pass) {
        h.wait_a_quarter(pass);
        if (motion::EndTelescopeSeeker(h.state)) return true;
    }
    motion::StopSlewingSeeker(h.state);
    return false;
}

// A park, its flags followed as the host does until the sequence is over: true when parked.
bool park_and_follow(Host& h) {
    motion::ParkTel(h.state, -0.4, 0.6);
    const double start = h.clock.seconds();
    for (int pass = 1; h.state.flags.IsParking && h.clock.seconds() - start < kHostParkWaitS; ++pass)
        h.wait_a_quarter(pass);
    return h.state.flags.IsParked && !h.state.flags.IsParking;
}

// The controller's parameter memory as each device holds it.
config::ParameterBlock true_block(sim::Line& line, int device) {
    return line.with_device(device, [](sim::Device& d) { return d.memory().block(); });
}

// "&Lire": ok when both blocks are read and equal to the devices' memory. A device that does not
// report ready is skipped without a message, as the dialog does; a device that reported ready
// but gave no whole block is the message the dialog shows. A block read but different from the
// memory would be a wrong value shown to the user: that fails the cell whatever its outcome.
bool read_parameters(Host& h) {
    const config::ReadOutcome out = config::ReadParameterBlocks(h.state, kPort);
    EXPECT_FALSE(h.ports.is_open(kPort)) << "the exchange closes its port";
    if (!out.opened) return false;
    bool both = true;
    for (uint8_t device = 0; device < 2; ++device) {
        const config::DeviceBlock& b = out.devices[device];
        if (b.status == config::BlockRead::Failed) throw DriverError(config::DeviceReadyError(device, kPort));
        if (b.status != config::BlockRead::Read) {
            both = false;
            continue;
        }
        EXPECT_EQ(b.block, true_block(h.line, device))
            << "device " << int{device} << ": a block that differs from the device's memory was accepted as read";
    }
    return both;
}

// A valid set of parameters for both devices, as the dialog's fields hold them.
config::ParameterFields sample_parameters() {
    config::ParameterFields f;
    f.axis[0] = {"53.48", "80.22", "26.74", "1000", "20000", "9216000", "360", 2, true, 50, 75, 100};
    f.axis[1] = {"0", "19.79", "-1", "1280", "25600", "4608000", "180", -1, false, 25, 75, 75};
    f.Raquette = 1;
    f.PEC = true;
    return f;
}

// "&Ecrire": ok when every value was written and read back unchanged; any other end is the
// message the dialog shows.
bool write_parameters(Host& h) {
    const config::WriteOutcome out = config::WriteParameterBlocks(h.state, kPort, sample_parameters());
    EXPECT_FALSE(h.ports.is_open(kPort)) << "the exchange closes its port";
    if (!out.written) throw DriverError(out.message);
    return true;
}

// What the upload shows the user: the messages only.
class MessageSink final : public config::UploadSink {
public:
    void set_progress(int) override {}
    void set_info(const std::string&) override {}
    void show_message(const std::string& text, const std::string&) override { messages.push_back(text); }
    void set_busy(bool) override {}
    void process_messages() override {}
    void beep() override {}
    void settle() override {}
    std::vector<std::string> messages;
};

// The firmware upload of a small valid file to device 0, the device switched into its loader by
// the driver: ok when flashed; otherwise the message the page shows, or false if it showed none
// (a port that cannot be opened and configured is only logged). The loader's replies meet the
// line's silence, lost, garbled and late bytes and a closed line; a NAK on every frame and a
// status stuck at "moving" only stop the 'M' that enters the loader (refused, or not sent to a
// device that is not ready), so the handshake runs to its bound; an encoder jump touches nothing.
bool upload_firmware(Host& h) {
    const std::string path = h.documents + "matrice.hex";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << config::testing::SoundHexFile();
    config::UploadOptions options;
    std::atomic<bool> cancel{false};
    MessageSink sink;
    const config::UploadOutcome out = config::ProgramFirmware(h.state, kPort, path, options, cancel, sink);
    EXPECT_FALSE(h.ports.is_open(kPort)) << "the upload closes its port";
    if (out == config::UploadOutcome::Flashed) {
        EXPECT_FALSE(h.line.flashed_words(0).empty()) << "an upload said flashed wrote nothing";
        return true;
    }
    if (!sink.messages.empty()) throw DriverError(sink.messages.back());
    return false;
}

// The console shown for kConsoleSeconds while the host polls once a second and the console's own
// timer refreshes it. The poll's error is the host's (it stops polling then, the console goes
// on); the console must always show the count the poll last published, never a rejected one,
// and must have been refreshed by its timer. Ok when every poll succeeded.
bool refresh_console(Host& h) {
    auto* console = dynamic_cast<windows::TFormConsole*>(h.state.ConsoleForm.get());
    if (!console) throw DriverError("pas de console");
    console->ShowConsole();
    console->EditEncRA.set_text("");
    std::optional<DriverError> failed;
    for (int second = 0; second < kConsoleSeconds; ++second) {
        if (!failed) {
            try {
                position::RetrieveDataAlphaDelta_Internal(h.state);
            } catch (const DriverError& e) {
                failed = e;
            }
        }
        for (int quarter = 0; quarter < 4; ++quarter) {
            h.clock.advance_ms(250);
            h.toolkit.process_pending();
        }
    }
    int32_t published = 0;
    {
        const Guard guard(h.state.PositionLock);
        published = h.state.position.RawCountAD;
    }
    EXPECT_EQ(console->EditEncRA.text(), std::to_string(published)) << "the console shows the count the poll last published";
    if (failed) throw *failed;
    return true;
}

const Fault kFaults[] = {
    {"aucune", [](sim::Line&) {}, "O"},
    {"silence", [](sim::Line& l) { l.set_silent(0, true), l.set_silent(1, true); }, "FE"},
    {"NAK à chaque trame", [](sim::Line& l) { l.set_nak_probability(1.0); }, "OFE"},
    {"octets brouillés", [](sim::Line& l) { l.set_garble_probability(0.3); }, "OFE"},
    {"octets perdus", [](sim::Line& l) { l.set_drop_probability(0.3); }, "OFE"},
    {"réponses lentes", [](sim::Line& l) { l.set_latency(0.5); }, "O"},
    {"« en mouvement » figé", [](sim::Line& l) { l.set_stuck_moving(0, true), l.set_stuck_moving(1, true); }, "OFE"},
    {"saut de codeur", [](sim::Line& l) { l.jump_encoder(0, 500000), l.jump_encoder(1, -500000); }, "O"},
    {"ligne fermée", [](sim::Line& l) { l.close(); }, "FE"},
};

const Operation kOperations[] = {
    {"connexion", false, [](Host& h) { return h.connect(); }, 120},
    {"lecture position", true, [](Host& h) { return position::RetrieveDataAlphaDelta_Internal(h.state); }, kPollBoundS},
    {"mouvement", true, [](Host& h) { return motion::MoveTelescope(h.state, 3, 1, true) == 1; }, 30},
    {"arrêt", true, [](Host& h) { return motion::StopTelescope(h.state, true, true); }, 30},
    {"décalage", true, [](Host& h) { return motion::MoveOffsetDirectAD(h.state, 0.001, -0.001); }, 30},
    {"vitesse solaire", true,
     [](Host& h) {
         motion::StartSolarRate(h.state);
         return true;
     },
     30},
    {"retour sidéral", true,
     [](Host& h) {
         motion::ReturnToSidereal(h.state, "ReturnToSideralSpeed");
         return true;
     },
     30},
    {"calibration", true, [](Host& h) { return position::CalibrateCodeursDevice(h.state, 1.0, 0.5); }, 60},
    {"impulsion", true,
     [](Host& h) { return motion::PulseGuide(h.state, motion::PulseRequest::FromArguments(1, 1, 300, 200)); }, 30},
    {"GoTo", true, goto_and_follow, kHostGotoWaitS + 60},
    {"parcage", true, park_and_follow, kHostParkWaitS + 60},
    {"lecture EEPROM", false, read_parameters, kEepromReadBoundS},
    {"écriture EEPROM", false, write_parameters, kEepromWriteBoundS},
    {"firmware", false, upload_firmware, kUploadBoundS},
    {"console", true, refresh_console, kConsoleSeconds * (kPollBoundS + 1)},
};

// Cells whose operation ends otherwise than its fault's row says, and why.
struct CellRule {
    const char* fault;
    const char* operation;
    const char* allowed;
};

const CellRule kCellRules[] = {
    // A GoTo and a park poll for many seconds: a count more than a tenth of a turn from the last
    // accepted one is rejected by six polls, and the seventh stops the driver's timers with the
    // critical reading error.
    {"saut de codeur", "GoTo", "E"},
    {"saut de codeur", "parcage", "E"},
    // The loader's handshake is repeated every 200 ms (short, so that a loader listening briefly
    // after power-up hears it). With replies half a second late, three handshakes go out before
    // the first ready byte comes; the two late answers arrive after the first data packet was
    // sent and are read as its reply, so the upload stops with "Erreur de transfert !" after
    // about two seconds. A loader answers within milliseconds; the reconnection after it works.
    {"réponses lentes", "firmware", "E"},
};

std::string allowed_outcomes(const Fault& fault, const Operation& op) {
    for (const CellRule& r : kCellRules)
        if (std::string(r.fault) == fault.name && std::string(r.operation) == op.name) return r.allowed;
    return fault.allowed;
}

// The last `count` lines of the driver's log, shown when a cell fails.
std::string log_tail(const std::string& log, size_t count) {
    size_t at = log.size();
    for (size_t n = 0; n <= count && at > 0; ++n) at = log.rfind('\n', at - 1);
    return at == std::string::npos ? log : log.substr(at);
}

struct Cell {
    std::string fault, operation, outcome;
    double simulated_s = 0, wall_ms = 0;
};

std::vector<Cell>& printed_cells() {
    static std::vector<Cell> cells;
    return cells;
}

// Pads to a width counted in characters, not in UTF-8 bytes.
std::string padded(std::string text, size_t width) {
    size_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars < width) text.append(width - chars, ' ');
    return text;
}

// A text on one line: its line ends shown as spaces.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The first `count` characters of a UTF-8 text.
std::string first_chars(const std::string& text, size_t count) {
    size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count) break;
    }
    return text.substr(0, i);
}

char letter(Outcome o) { return o == Outcome::Ok ? 'O' : o == Outcome::False ? 'F' : 'E'; }

class FaultMatrix : public ConnectionFixture, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
public:
    static void TearDownTestSuite() {
        std::ostringstream out;
        out << "\nMatrice des pannes (cellule, issue, temps simulé, temps réel)\n";
        for (const Cell& c : printed_cells())
            out << padded(c.fault, 23) << padded(c.operation, 18) << padded(first_chars(one_line(c.outcome), 90), 92) << std::right << std::fixed << std::setprecision(1) << std::setw(8)
                << c.simulated_s << " s" << std::setw(9) << c.wall_ms << " ms\n";
        std::cout << out.str();
    }

protected:
    // The simulator's lines make replies within the same fake clock, so a cell's time is what
    // the host would wait for.
    Outcome run_cell(const Operation& op, const Fault& fault, std::string& text, double& simulated, double& wall) {
        const double start = clock.seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        Outcome outcome = Outcome::Ok;
        try {
            sim::Line& line = *lines.back();
            fault.inject(line);
            Host host{state(), clock, toolkit, line, ports, [this] { return connect(); }, documents.path()};
            const bool result = op.run(host);
            outcome = result ? Outcome::Ok : Outcome::False;
            text = result ? "ok" : "false";
        } catch (const DriverError& e) {
            outcome = Outcome::Error;
            text = std::string("erreur : ") + e.what();
        }
        simulated = clock.seconds() - start;
        wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
        return outcome;
    }
};

TEST_P(FaultMatrix, EndsWithinItsBoundAndAReconnectionWorks) {
    const auto [f, o] = GetParam();
    const Fault& fault = kFaults[f];
    const Operation& op = kOperations[o];
    add_controller(3);
    if (op.needs_connection) {
        ASSERT_TRUE(connect());
        // A move in progress, so that the stop has something to stop.
        if (std::string(op.name) == "arrêt") motion::MoveTelescope(state(), 3, 1, true);
    }
    std::string text;
    double simulated = 0, wall = 0;
    const Outcome outcome = run_cell(op, fault, text, simulated, wall);
    printed_cells().push_back({fault.name, op.name, text, simulated, wall});

    EXPECT_LE(simulated, op.bound_s) << text << log_tail(log_text(), 40);
    EXPECT_NE(allowed_outcomes(fault, op).find(letter(outcome)), std::string::npos)
        << text << log_tail(log_text(), 40);
    if (outcome == Outcome::Error) {
        EXPECT_GT(text.size(), std::string("erreur : ").size()) << "an error always says what failed";
    }

    // The user closes, the line is healthy again, and a connection works.
    CloseCodeursDevice(state());
    add_controller(3);
    ASSERT_TRUE(connect()) << "after " << fault.name << " / " << op.name;
    EXPECT_TRUE(position::RetrieveDataAlphaDelta_Internal(state()));
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kFaults)),
                                            ::testing::Range<size_t>(0, std::size(kOperations))));

}  // namespace
}  // namespace vexa::connection::testing
