// The soak's random faults: one a period, cleared after its duration, the line healthy between.
#include <set>
#include <string>

#include "random_faults.h"
#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

using RandomFaultsTest = SimFixture;

TEST_F(RandomFaultsTest, OneFaultAPeriodClearedAfterItsDuration) {
    RandomFaults weather(60, 5, 11, 0, 0.002);
    std::set<std::string> seen;
    int changes = 0;
    for (int second = 0; second <= 60 * 40 + 5; ++second) {
        const std::string what = weather.tick(*line, second);
        if (what.empty()) continue;
        ++changes;
        if (what.rfind("fault: ", 0) == 0) {
            EXPECT_EQ(second % 60, 0) << what;
            seen.insert(what.substr(7));
        } else {
            EXPECT_EQ(what.rfind("fault cleared: ", 0), 0u) << what;
            EXPECT_EQ(second % 60, 5) << what;
            // Healthy again: the RA device answers its status at once.
            EXPECT_EQ(exchange({0xE0, 0xFF}, 1), std::vector<uint8_t>{1}) << what;
        }
    }
    EXPECT_EQ(changes, 2 * 40);
    EXPECT_GE(seen.size(), 5u) << "the faults vary";
}

}  // namespace
}  // namespace vexa::sim::testing
