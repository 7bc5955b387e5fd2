// The bytes that reach the controller in three whole scenarios (connection, a GoTo across the
// meridian with its flip, a park and the close), on the fake clock, compared with the recorded
// transcripts under tests/fixtures/transcripts: a change of the driver's code that is not meant
// to change the wire shows here, byte for byte and in order. After a change that is meant to,
// record them again with VEXA_RECORD_TRANSCRIPTS=1 and review the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>

#include "connection/close.h"
#include "motion/park.h"
#include "position/poll.h"
#include "transcript.h"
#include "unit/motion/goto_fixture.h"
#include "state/pier_side.h"

namespace vexa::motion::testing {
namespace {

constexpr double kPi = std::numbers::pi;

class ScenarioTranscript : public GotoFixture {
protected:
    // Requests and replies since the last call, one per line: mark, device and bytes, no times.
    std::string take_wire() {
        std::ostringstream out;
        const auto entries = lines.front()->transcript();
        for (; taken_ < entries.size(); ++taken_) {
            const sim::TranscriptEntry& e = entries[taken_];
            if (e.kind != sim::TranscriptEntry::Kind::Request && e.kind != sim::TranscriptEntry::Kind::Reply) continue;
            out << (e.kind == sim::TranscriptEntry::Kind::Request ? "> " : "< ") << e.device << ' '
                << sim::HexBytes(e.bytes) << '\n';
        }
        return out.str();
    }

    void expect_recorded(const std::string& name, const std::string& wire) {
        const std::string path = std::string(VEXA_SOURCE_DIR) + "/tests/fixtures/transcripts/" + name + ".txt";
        if (std::getenv("VEXA_RECORD_TRANSCRIPTS")) {
            std::ofstream(path, std::ios::binary) << wire;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing: record it with VEXA_RECORD_TRANSCRIPTS=1";
        const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire, recorded) << name << ": the wire differs from " << path;
    }

private:
    size_t taken_ = 0;
};

TEST_F(ScenarioTranscript, ConnectionGotoAcrossTheMeridianParkAndClose) {
    MountSetup setup;
    setup.critique_ouest = kPi / 24;
    setup.critique_est = -kPi / 24;
    connect_mount(setup, alpha_at_hour_angle(-kPi / 12), 0.3);
    expect_recorded("connection", take_wire());

    double alpha = alpha_at_hour_angle(kPi / 12);
    double tolerance = -1;
    ASSERT_TRUE(go(alpha, 0.5, tolerance));
    ASSERT_TRUE(run_to_end(alpha, 0.5).ended);
    ASSERT_FALSE(vexa::TelescopeOuest(state())) << "the GoTo flipped the tube east";
    expect_recorded("goto_across_the_meridian", take_wire());

    ASSERT_TRUE(ParkTel(state(), -0.6, 0.7));
    for (int pass = 1; state().flags.IsParking && pass < 4 * 900; ++pass) {
        clock.advance_ms(250);
        toolkit.process_pending();
        if (pass % 4 == 0 && state().flags.IsParking) position::RetrieveDataAlphaDelta_Internal(state());
    }
    ASSERT_TRUE(state().flags.IsParked);
    connection::CloseCodeursDevice(state());
    expect_recorded("park_and_close", take_wire());
}

}  // namespace
}  // namespace vexa::motion::testing
