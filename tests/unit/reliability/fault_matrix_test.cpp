// The fault matrix over the in-process controller simulator: every fault of the line or the
// controller against every operation of the exports that exist. Each cell must end in a result
// or a French error within its bound (simulated seconds, as the host would wait), and a
// reconnection on a healthy line must then work. The matrix is printed (cell, outcome, time).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "connection/calibration.h"
#include "frame/driver_error.h"
#include "motion/moves.h"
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

struct Operation {
    const char* name;
    bool needs_connection;
    std::function<bool(DriverState&)> run;
    double bound_s;  // simulated seconds
};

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
    {"connexion", false, [](DriverState&) { return true; }, 120},
    {"lecture position", true, [](DriverState& s) { return position::RetrieveDataAlphaDelta_Internal(s); }, 60},
    {"mouvement", true, [](DriverState& s) { return motion::MoveTelescope(s, 3, 1, true) == 1; }, 30},
    {"arrêt", true, [](DriverState& s) { return motion::StopTelescope(s, true, true); }, 30},
    {"décalage", true, [](DriverState& s) { return motion::MoveOffsetDirectAD(s, 0.001, -0.001); }, 30},
    {"vitesse solaire", true,
     [](DriverState& s) {
         motion::StartSolarRate(s);
         return true;
     },
     30},
    {"retour sidéral", true,
     [](DriverState& s) {
         motion::ReturnToSidereal(s, "ReturnToSideralSpeed");
         return true;
     },
     30},
    {"calibration", true, [](DriverState& s) { return CalibrateCodeursDevice(s, 1.0, 0.5); }, 60},
};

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
            out << padded(c.fault, 20) << padded(c.operation, 18) << padded(first_chars(c.outcome, 90), 92) << std::right << std::fixed << std::setprecision(1) << std::setw(8)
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
            const bool result = op.needs_connection ? (fault.inject(*lines.back()), op.run(state())) : connect();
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

    EXPECT_LE(simulated, op.bound_s) << text;
    EXPECT_NE(fault.allowed.find(letter(outcome)), std::string::npos) << text;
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
