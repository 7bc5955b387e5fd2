// The fault matrix over the in-process controller simulator: every fault of the line or the
// controller against every operation of the exports that exist. Each cell must end in a result
// or a French error within its bound (simulated seconds, as the host would wait), and a
// reconnection on a healthy line must then work. The matrix is printed (cell, outcome, time).
// A GoTo and a park are followed as the host follows them, up to the time the host gives them;
// one that has not ended by then is a false outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "connection/calibration.h"
#include "frame/driver_error.h"
#include "frame/locks.h"
#include "motion/goto.h"
#include "motion/moves.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"
#include "motion/rates.h"
#include "position/poll.h"
#include "unit/connection/connection_fixture.h"

namespace vexa::connection::testing {
namespace {

enum class Outcome { Ok, False, Error };

struct Fault {
    const char* name;
    std::function<void(sim::Line&)> inject;
    // What every operation may end in under this fault, unless the operation says otherwise.
    std::string allowed;  // letters: O ok, F false, E error
};

// What an operation drives: the driver, and the fake clock and window timers that the host's
// waiting moves on.
struct Host {
    DriverState& state;
    platform::FakeClock& clock;
    ui::HeadlessToolkit& toolkit;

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
    {"connexion", false, [](Host&) { return true; }, 120},
    {"lecture position", true, [](Host& h) { return position::RetrieveDataAlphaDelta_Internal(h.state); }, 60},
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
    {"calibration", true, [](Host& h) { return CalibrateCodeursDevice(h.state, 1.0, 0.5); }, 60},
    {"impulsion", true,
     [](Host& h) { return motion::PulseGuide(h.state, motion::PulseRequest::FromArguments(1, 1, 300, 200)); }, 30},
    {"GoTo", true, goto_and_follow, kHostGotoWaitS + 60},
    {"parcage", true, park_and_follow, kHostParkWaitS + 60},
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
    // Half a second a reply makes a poll last about six seconds; the park's long first slew
    // covers more than a tenth of a turn between two polls, so the readings are rejected as a
    // jump and the seventh stops the driver's timers: the park ends unparked (false), in bound.
    {"réponses lentes", "parcage", "OF"},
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
            out << padded(c.fault, 23) << padded(c.operation, 18) << padded(first_chars(c.outcome, 90), 92) << std::right << std::fixed << std::setprecision(1) << std::setw(8)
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
            if (!op.needs_connection) fault.inject(*lines.back());
            Host host{state(), clock, toolkit};
            const bool result = op.needs_connection ? (fault.inject(*lines.back()), op.run(host)) : connect();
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
