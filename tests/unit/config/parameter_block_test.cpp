/*
 * Checks the conversion between the dialog's per-axis parameter texts and the controller's
 * byte-addressed parameter block, in both directions. EncodeParameterWrites turns a
 * ParameterFields and an axis (device 0 or 1) into an ordered list of address, low-byte and
 * high-byte writes. It throws a DriverError naming the field when a value cannot fit.
 * ShowParameterBlock turns a block read from one device into that axis's texts, and
 * DecodeParameterBlock gives the numeric speeds. Worked numbers pin each entry's scaling, and a
 * written set of fields must read back as the same texts.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "config/parameter_block.h"
#include "base/driver_error.h"

namespace vexa::config {
namespace {

// The value a device's writes put at an address (low byte, high byte), or nothing.
std::optional<ParameterWrite> write_at(const std::vector<ParameterWrite>& writes, uint8_t address) {
    for (const auto& w : writes)
        if (w.address == address) return w;
    return std::nullopt;
}

// Fields the block can hold, on both axes.
ParameterFields writable() {
    ParameterFields f;
    for (auto& a : f.axis) {
        a.V_Guidage = "53.48";
        a.V_Corr_P = "80";
        a.V_Corr_M = "27";
        a.V_Point_L = "1000";
        a.V_Point_R = "20000";
    }
    return f;
}

// One table row: the change applied to writable(), the device to encode for, and the single write
// expected at address. One-byte entries expect a high byte of 0.
struct EncodeCase {
    const char* name;
    uint8_t axis;
    std::function<void(ParameterFields&)> set;
    uint8_t address;
    uint8_t low, high;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, WritesTheValueAtItsAddress) {
    const EncodeCase& c = GetParam();
    ParameterFields f = writable();
    c.set(f);
    const auto w = write_at(EncodeParameterWrites(f, c.axis), c.address);
    ASSERT_TRUE(w.has_value()) << c.name;
    // The bytes are printed as int because uint8_t would stream as a character.
    EXPECT_EQ(*w, (ParameterWrite{c.address, c.low, c.high})) << c.name << ": " << int(w->low) << " " << int(w->high);
}

// The rows fix each scale. Tracking and corrections are 625000 / value rounded to a word; tracking
// caps at 65535 (5 gives 125000), and zero or negative gives 0. Slow is 5000000 / value (3000
// gives 1666.67, so 1667), fast is 20000000 / value, and currents are value / 25 - 1. Resolution
// becomes teeth = Resol / 25600, high at 28 and low at 29: 9216000 gives 360 = 1 x 256 + 104. For
// 100.0008, 6249.95 rounds its tenths to 10, carrying the word to 6250.
INSTANTIATE_TEST_SUITE_P(
    Block, EncodeTable,
    ::testing::Values(
        // 625000 / 53.48 = 11686.61: the controller runs word + tenths / 10, so 11686 and 6.
        EncodeCase{"tracking 53.48 word", 0, [](auto& f) { f.axis[0].V_Guidage = "53.48"; }, 0, 0xA6, 0x2D},
        EncodeCase{"tracking 53.48 tenths", 0, [](auto& f) { f.axis[0].V_Guidage = "53.48"; }, 2, 6, 0},
        EncodeCase{"tracking 53.49 word", 0, [](auto& f) { f.axis[0].V_Guidage = "53.49"; }, 0, 0xA4, 0x2D},
        EncodeCase{"tracking 53.49 tenths", 0, [](auto& f) { f.axis[0].V_Guidage = "53.49"; }, 2, 4, 0},
        EncodeCase{"tenths carry into the word", 0, [](auto& f) { f.axis[0].V_Guidage = "100.0008"; }, 0, 0x6A, 0x18},
        EncodeCase{"tracking 0", 0, [](auto& f) { f.axis[0].V_Guidage = "0"; }, 0, 0, 0},
        EncodeCase{"tracking too slow caps", 1, [](auto& f) { f.axis[1].V_Guidage = "5"; }, 0, 0xFF, 0xFF},
        EncodeCase{"correction 0", 0, [](auto& f) { f.axis[0].V_Corr_P = "0"; }, 3, 0, 0},
        EncodeCase{"correction negative", 1, [](auto& f) { f.axis[1].V_Corr_M = "-12.5"; }, 5, 0, 0},
        EncodeCase{"correction 5 caps at 65535", 0, [](auto& f) { f.axis[0].V_Corr_P = "5"; }, 3, 0xFF, 0xFF},
        EncodeCase{"correction 2500 is 250", 0, [](auto& f) { f.axis[0].V_Corr_M = "2500"; }, 5, 250, 0},
        EncodeCase{"slow 1000 is 8 x 625", 0, [](auto& f) { f.axis[0].V_Point_L = "1000"; }, 7, 0x88, 0x13},
        // The controller runs 32 x C / word: 20000 is the word 1000, not 32 x 31 = 992 (20161.29).
        EncodeCase{"fast 20000 is word 1000", 1, [](auto& f) { f.axis[1].V_Point_R = "20000"; }, 9, 0xE8, 0x03},
        EncodeCase{"fast 19000 rounds to 1053", 0, [](auto& f) { f.axis[0].V_Point_R = "19000"; }, 9, 0x1D, 0x04},
        EncodeCase{"slow 3000 rounds to 1667", 0, [](auto& f) { f.axis[0].V_Point_L = "3000"; }, 7, 0x83, 0x06},
        EncodeCase{"current 75 is 2", 1, [](auto& f) { f.axis[1].A_Lent = 75; }, 25, 2, 0},
        EncodeCase{"current 25 is 0", 0, [](auto& f) { f.axis[0].A_Rapide = 25; }, 26, 0, 0},
        EncodeCase{"current 100 is 3", 0, [](auto& f) { f.axis[0].A_Guidage = 100; }, 24, 3, 0},
        EncodeCase{"360 teeth high", 0, [](auto& f) { f.axis[0].Resol = "9216000"; }, 28, 1, 0},
        EncodeCase{"360 teeth low", 0, [](auto& f) { f.axis[0].Resol = "9216000"; }, 29, 104, 0},
        EncodeCase{"resolution not a number high", 0, [](auto& f) { f.axis[0].Resol = "9216000x"; }, 28, 0, 0},
        EncodeCase{"resolution not a number low", 0, [](auto& f) { f.axis[0].Resol = "abc"; }, 29, 0, 0},
        EncodeCase{"no acceleration selected", 0, [](auto& f) { f.axis[0].Accel = -1; }, 11, 0, 0},
        EncodeCase{"acceleration forte", 1, [](auto& f) { f.axis[1].Accel = 2; }, 11, 2, 0},
        EncodeCase{"direction reversed", 1, [](auto& f) { f.axis[1].DIR = true; }, 12, 1, 0},
        EncodeCase{"paddle to device 1 too", 1, [](auto& f) { f.Raquette = 1; }, 31, 1, 0},
        EncodeCase{"PEC on device 0", 0, [](auto& f) { f.PEC = true; }, 47, 1, 0}),
    [](const auto& test_info) {
        // Parameter names may hold only letters, digits and underscores, so every other sign
        // becomes '_'. The unsigned char cast keeps isalnum defined for bytes above 127.
        std::string n = test_info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Addresses come in ascending order with one write per entry. A word's high byte travels in the
// same write as its low byte, so 1, 4, 6, 8 and 10 never appear on their own.
TEST(ParameterBlock, WriteOrderOfEachDevice) {
    ParameterFields f = writable();
    f.PEC = true;
    auto addresses = [&](uint8_t axis) {
        std::vector<int> out;
        for (const auto& w : EncodeParameterWrites(f, axis)) out.push_back(w.address);
        return out;
    };
    EXPECT_EQ(addresses(0), (std::vector<int>{0, 2, 3, 5, 7, 9, 11, 12, 24, 25, 26, 28, 29, 31, 47}));
    // Device 1 never receives the tenths byte or the PEC flag.
    EXPECT_EQ(addresses(1), (std::vector<int>{0, 3, 5, 7, 9, 11, 12, 24, 25, 26, 28, 29, 31}));
}

struct RefusalCase {
    std::function<void(ParameterFields&)> set;
    uint8_t axis;
    std::string field;
};

// Each case makes one value too large or not a number, and the encoder must throw rather than
// clamp. The message names the field with its axis and says nothing was written. Slow 50 gives
// 100000, fast 300 gives 66667 and resolution 2000000000 gives 78125 teeth, all over 65535.
// Tracking over the limit caps instead, and a non-numeric resolution encodes as 0.
TEST(ParameterBlock, RefusesWhatTheBlockCannotHoldNamingTheField) {
    const std::vector<RefusalCase> cases = {
        {[](auto& f) { f.axis[0].V_Point_L = "50"; }, 0, "Vit. Centre (Ascension Droite)"},
        {[](auto& f) { f.axis[1].V_Point_R = "300"; }, 1, "Vit. Pointe (Déclinaison)"},
        {[](auto& f) { f.axis[1].V_Corr_P = "vite"; }, 1, "Vit. Corr. + (Déclinaison)"},
        {[](auto& f) { f.axis[0].V_Guidage = ""; }, 0, "Vit. guide (Ascension Droite)"},
        {[](auto& f) { f.axis[0].Resol = "2000000000"; }, 0, "Résolution (Ascension Droite)"},
    };
    for (const auto& c : cases) {
        ParameterFields f = writable();
        c.set(f);
        try {
            EncodeParameterWrites(f, c.axis);
            ADD_FAILURE() << c.field << " accepted";
        } catch (const DriverError& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Rien n'a été écrit"), std::string::npos) << e.what();
        }
    }
    // The slowest speeds that still fit: words 65522 and 65509.
    ParameterFields f = writable();
    // 5000000 / 76.31 = 65522.2 and 20000000 / 305.3 = 65509.3, both just under 65536.
    f.axis[0].V_Point_L = "76.31";
    f.axis[0].V_Point_R = "305.3";
    EXPECT_NO_THROW(EncodeParameterWrites(f, 0));
}

// Only the listed address and value pairs are set; every other byte of the block stays 0.
struct DecodeCase {
    const char* name;
    uint8_t axis;
    std::vector<std::pair<uint8_t, uint8_t>> bytes;
    std::function<std::string(const ParameterFields&)> get;
    std::string expected;
};

// Device 0 adds the tenths byte and shows three decimals (625000 / 11686.6 = 53.480). Device 1
// ignores address 2 and shows two (625000 / 11686 = 53.48). A zero word shows "0" whatever the
// tenths. Currents show (code + 1) x 25, an unknown acceleration shows -1, direction is reversed
// only for 1, and paddle and PEC are taken only from device 0.
TEST(ParameterBlock, DecodesEachEntryIntoItsControl) {
    const std::vector<DecodeCase> cases = {
        {"tracking 11686 + 6 tenths", 0, {{0, 0xA6}, {1, 0x2D}, {2, 6}}, [](auto& f) { return f.axis[0].V_Guidage; }, "53.480"},
        {"tracking 11684 + 4 tenths", 0, {{0, 0xA4}, {1, 0x2D}, {2, 4}}, [](auto& f) { return f.axis[0].V_Guidage; }, "53.490"},
        {"tracking 0 whatever the tenths", 0, {{2, 5}}, [](auto& f) { return f.axis[0].V_Guidage; }, "0"},
        {"device 1 ignores the tenths", 1, {{0, 0xA6}, {1, 0x2D}, {2, 9}}, [](auto& f) { return f.axis[1].V_Guidage; }, "53.48"},
        {"correction word 0", 0, {}, [](auto& f) { return f.axis[0].V_Corr_P; }, "0"},
        {"correction 65535", 1, {{5, 0xFF}, {6, 0xFF}}, [](auto& f) { return f.axis[1].V_Corr_M; }, "9.54"},
        {"slow 5000", 0, {{7, 0x88}, {8, 0x13}}, [](auto& f) { return f.axis[0].V_Point_L; }, "1000.00"},
        {"fast 1000", 1, {{9, 0xE8}, {10, 0x03}}, [](auto& f) { return f.axis[1].V_Point_R; }, "20000.00"},
        {"current 3", 1, {{25, 3}}, [](auto& f) { return std::to_string(f.axis[1].A_Lent); }, "100"},
        {"current 0", 0, {{24, 0}}, [](auto& f) { return std::to_string(f.axis[0].A_Guidage); }, "25"},
        {"teeth 1, 104", 0, {{28, 1}, {29, 104}}, [](auto& f) { return f.axis[0].Resol; }, "9216000"},
        {"acceleration 3", 1, {{11, 3}}, [](auto& f) { return std::to_string(f.axis[1].Accel); }, "3"},
        {"acceleration unknown", 0, {{11, 9}}, [](auto& f) { return std::to_string(f.axis[0].Accel); }, "-1"},
        {"direction 1", 0, {{12, 1}}, [](auto& f) { return std::string(f.axis[0].DIR ? "1" : "0"); }, "1"},
        {"direction 2 is not reversed", 1, {{12, 2}}, [](auto& f) { return std::string(f.axis[1].DIR ? "1" : "0"); }, "0"},
        {"paddle from device 0", 0, {{31, 1}}, [](auto& f) { return std::to_string(f.Raquette); }, "1"},
        {"paddle not from device 1", 1, {{31, 1}}, [](auto& f) { return std::to_string(f.Raquette); }, "0"},
        {"PEC from device 0", 0, {{47, 1}}, [](auto& f) { return std::string(f.PEC ? "1" : "0"); }, "1"},
        {"PEC not from device 1", 1, {{47, 1}}, [](auto& f) { return std::string(f.PEC ? "1" : "0"); }, "0"},
    };
    for (const auto& c : cases) {
        ParameterBlock block{};
        for (const auto& [address, value] : c.bytes) block[address] = value;
        ParameterFields f;
        ShowParameterBlock(block, c.axis, f);
        EXPECT_EQ(c.get(f), c.expected) << c.name;
    }
}

TEST(ParameterBlock, WhatIsWrittenReadsBackAsShown) {
    ParameterFields f;
    // Axis 1 tracking "0.00" encodes to word 0 and so reads back as "0", not as typed.
    f.axis[0] = {"53.480", "80.22", "26.74", "1000.00", "20000.00", "9216000", "360", 2, true, 50, 75, 100};
    f.axis[1] = {"0.00", "19.79", "19.79", "1000.00", "20000.00", "4608000", "180", 1, false, 25, 50, 75};
    f.Raquette = 1;
    f.PEC = true;
    ParameterFields back;
    // Each device gets its own zeroed block holding only the writes encoded for it. Both decodes
    // fill the same back, axis 0 first.
    for (uint8_t axis = 0; axis < 2; ++axis) {
        ParameterBlock block{};
        for (const auto& w : EncodeParameterWrites(f, axis)) {
            block[w.address] = w.low;
            // The high byte goes to the next address. Because the block starts at zero, skipping a
            // zero high byte loses nothing, and a one-byte entry never writes into its neighbour.
            if (w.address + 1u < block.size() && w.high != 0) block[w.address + 1u] = w.high;
        }
        ShowParameterBlock(block, axis, back);
    }
    EXPECT_EQ(back.axis[0].V_Guidage, "53.480");
    EXPECT_EQ(back.axis[1].V_Guidage, "0");
    EXPECT_EQ(back.axis[0].V_Point_L, "1000.00");
    EXPECT_EQ(back.axis[1].V_Point_R, "20000.00");
    EXPECT_EQ(back.axis[0].Resol, "9216000");
    EXPECT_EQ(back.axis[1].Resol, "4608000");
    EXPECT_EQ(back.axis[0].Accel, 2);
    EXPECT_TRUE(back.axis[0].DIR);
    EXPECT_EQ(back.axis[1].A_Rapide, 75);
    EXPECT_EQ(back.Raquette, 1);
    EXPECT_TRUE(back.PEC);
}

TEST(ParameterBlock, TheConnectionCountsTheTenthsOnBothDevices) {
    ParameterBlock block{};
    block[0] = 0xA6;
    block[1] = 0x2D;
    block[2] = 8;
    // With true the tenths byte counts, giving 625000 / 11686.8; with false only the word 11686 is
    // used.
    EXPECT_NEAR(*DecodeParameterBlock(block, true).guidage, 625000.0 / 11686.8, 1e-9);
    EXPECT_NEAR(*DecodeParameterBlock(block, false).guidage, 625000.0 / 11686.0, 1e-9);
    // A zero correction word decodes to no value rather than to a speed.
    EXPECT_FALSE(DecodeParameterBlock(ParameterBlock{}, true).corr_p.has_value());
}

}  // namespace
}  // namespace vexa::config
