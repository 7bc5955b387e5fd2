/*
 * Checks that the simulator's parameter blocks survive a restart through a text file, and checks
 * the file's format. A NonVolatileFile loads blocks into a Line, and save_if_changed reports
 * whether it wrote. The restart half reads the same path into a fresh Line on the same clock and
 * must find the same blocks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "nonvolatile_file.h"
#include "support/test_platform.h"
#include "unit/sim/sim_fixture.h"

namespace vexa::sim::testing {
namespace {

class NonVolatile : public SimFixture {
protected:
    std::string path() const { return folder.path() + "nvram.txt"; }
    ::vexa::testing::TempFolder folder;
};

TEST_F(NonVolatile, BlocksWrittenBeforeARestartComeBack) {
    NonVolatileFile nv(path());
    nv.load_into(*line);
    EXPECT_TRUE(nv.save_if_changed(*line));  // first save: the file did not exist
    EXPECT_FALSE(nv.save_if_changed(*line));
    // An 'L' frame stores params[1] at block address params[0], as the check of address 0x1D below
    // shows, and each such change makes the next save write.
    ASSERT_EQ(frame(0, 'L', {0x00, 0xA6, 0x2D, 0}), std::vector<uint8_t>{kAck});
    ASSERT_EQ(frame(1, 'L', {0x1D, 104, 0, 0}), std::vector<uint8_t>{kAck});
    EXPECT_TRUE(nv.save_if_changed(*line));
    const auto before0 = line->with_device(0, [](Device& d) { return d.memory().block(); });
    const auto before1 = line->with_device(1, [](Device& d) { return d.memory().block(); });
    EXPECT_EQ(before1[0x1D], 104);

    // A new controller, as after a power cycle, with the same file.
    auto restarted = std::make_shared<Line>(clock);
    NonVolatileFile again(path());
    again.load_into(*restarted);
    EXPECT_EQ(restarted->with_device(0, [](Device& d) { return d.memory().block(); }), before0);
    EXPECT_EQ(restarted->with_device(1, [](Device& d) { return d.memory().block(); }), before1);
    // The freshly loaded line matches the file, so nothing is written.
    EXPECT_FALSE(again.save_if_changed(*restarted));
    EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
}

TEST(NonVolatileFormat, OneLinePerDeviceInTheStateFormat) {
    std::array<std::array<uint8_t, kBlockLength>, kDeviceCount> blocks{};
    blocks[0][0] = 0xA6;
    blocks[1][47] = 1;
    const std::string text = FormatParameterBlocks(blocks);
    // The key "device0.block = " takes 16 characters and the first four bytes take the other 11.
    EXPECT_EQ(text.substr(0, 27), "device0.block = A6 00 00 00");
    EXPECT_NE(text.find("\ndevice1.block = 00"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), " 01\n");
}

}  // namespace
}  // namespace vexa::sim::testing
