#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/driver_error.h"
#include "state/helpers.h"
#include "state/identity.h"
#include "base/text.h"
#include "support/test_platform.h"

namespace vexa {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Astronomy, NormalizeAngleBringsIntoOneTurn) {
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{-0.1, 2 * kPi - 0.1}, Case{2 * kPi, 0.0}, Case{0.0, 0.0}, Case{7 * kPi, kPi},
                         Case{-4 * kPi - 1.0, 2 * kPi - 1.0}}) {
        double x = c.in;
        NormalizeAngle(x);
        EXPECT_NEAR(x, c.out, 1e-12) << c.in;
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 2 * kPi);
    }
}

// The loop the helpers used before folding with fmod, as the reference for finite angles.
double reference_fold(double x) {
    while (x < 0) x += 2 * kPi;
    while (x >= 2 * kPi) x -= 2 * kPi;
    return x;
}

TEST(Astronomy, NormalizeAngleGivesTheSameValueAsTheTurnByTurnLoop) {
    for (double x = -2 * kPi; x < 4 * kPi; x += 0.0137) {
        double folded = x;
        NormalizeAngle(folded);
        EXPECT_EQ(folded, reference_fold(x)) << x;  // bit for bit within two turns
    }
    // Far out, the loop gathered one rounding per turn; fmod is exact.
    for (const double x : {-1000.25, 123456.0, -98765.4321}) {
        double folded = x;
        NormalizeAngle(folded);
        EXPECT_NEAR(folded, reference_fold(x), 1e-7) << x;
    }
}

TEST(Astronomy, HugeOrInfiniteAnglesEndWithoutLooping) {
    for (const double x : {1e300, -1e300, 1e17}) {
        double folded = x;
        NormalizeAngle(folded);
        EXPECT_GE(folded, 0.0) << x;
        EXPECT_LT(folded, 2 * kPi) << x;
        EXPECT_GE(LocalSiderealTime(36526.5, x), 0.0) << x;
    }
    for (const double x : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        double folded = x;
        NormalizeAngle(folded);
        EXPECT_TRUE(std::isnan(folded)) << x;
        EXPECT_TRUE(std::isnan(LocalSiderealTime(36526.5, x))) << x;
    }
}

TEST(HostInput, NonFiniteOrHugeValuesAreRefusedInFrench) {
    for (const double x : {HUGE_VAL, -HUGE_VAL, std::nan(""), 1e300, -2e6}) {
        try {
            RequireFiniteInput("alpha", x);
            ADD_FAILURE() << x << " accepted";
        } catch (const DriverError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Valeur non numérique, infinie ou hors limites : alpha = ", 0), 0u)
                << e.what();
        }
    }
    for (const double x : {0.0, -6.5, 1e6, 3.14}) EXPECT_NO_THROW(RequireFiniteInput("alpha", x)) << x;
}

TEST(Astronomy, SiderealTimeMatchesKnownEpochsAndLongitudeIsWestPositive) {
    // 1 January 2000 12:00 UT (day 36526.5): GMST 18h41m50.5s.
    const double gmst = LocalSiderealTime(36526.5, 0.0);
    EXPECT_NEAR(gmst * 12.0 / kPi, 18.0 + 41.0 / 60 + 50.5 / 3600, 2.0 / 3600);
    // One degree west is four minutes earlier.
    EXPECT_NEAR(LocalSiderealTime(36526.5, kPi / 180.0), gmst - kPi / 180.0, 1e-9);
    // A sidereal day is shorter than a solar day by about 3m56s.
    const double next = LocalSiderealTime(36527.5, 0.0);
    EXPECT_NEAR((next - gmst) * 12.0 / kPi * 3600.0, 236.555, 0.01);
}

TEST(Astronomy, HourAngleStaysInHalfOpenInterval) {
    platform::FakeClock clock(36526.5);
    const double lst = LocalSiderealTime(36526.5, 0.0);
    // H = pi stays pi; H = -pi becomes pi.
    EXPECT_NEAR(HourAngle(clock, 0, 0.0, lst - kPi + 2 * kPi * (lst < kPi)), kPi, 1e-9);
    double alpha = lst + kPi;
    EXPECT_NEAR(HourAngle(clock, 0, 0.0, alpha), kPi, 1e-9);
    EXPECT_NEAR(HourAngle(clock, 0, 0.0, lst - 0.5), 0.5, 1e-9);
    // One hour of time-zone offset moves the hour angle by one sidereal hour.
    EXPECT_NEAR(HourAngle(clock, 1, 0.0, lst) * 12.0 / kPi, 1.0027379, 1e-6);
}

TEST(Astronomy, KingFactorAndItsArithmeticFault) {
    const double lat = 45.0 * kPi / 180.0;
    // On the meridian at the equator from 45 degrees: s = cos 45, so the factor is 1 - 0.000277.
    EXPECT_NEAR(KingRateFactor(0.0, 0.0, lat), 1.0 - 0.000277, 1e-12);
    // Lower in the sky the correction grows.
    EXPECT_LT(KingRateFactor(1.2, 0.0, lat), KingRateFactor(0.0, 0.0, lat));
    // An arithmetic fault gives 1.
    EXPECT_EQ(KingRateFactor(std::nan(""), 0.0, lat), 1.0);
}

TEST(Text, NumbersIgnoreTheLocaleAndFormatsFollowTheDriverTexts) {
    EXPECT_EQ(text::general(0.5), "0.5");
    EXPECT_EQ(text::general(4608000), "4608000");
    EXPECT_EQ(text::general(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(text::format("V_Guidage_AD=%1.3f / %1.3f", 100.0, 6250.0 / 62.5), "V_Guidage_AD=100.000 / 100.000");
    EXPECT_EQ(text::format("Init lat=%1.5f long=%1.5f", 0.8, -0.1), "Init lat=0.80000 long=-0.10000");
    EXPECT_EQ(text::format("\\%0.4x%0.4x\\%s", 0x40C, 0x4E4, "FileVersion"), "\\040C04E4\\FileVersion");
    EXPECT_EQ(text::format("Try to talk to COM %d", 3), "Try to talk to COM 3");
    EXPECT_EQ(text::format("%.3d", 7), "007");
    EXPECT_EQ(text::parse_int(" 42 "), 42);
    EXPECT_FALSE(text::parse_int("4x2").has_value());
    EXPECT_EQ(text::parse_double("1.5"), 1.5);
    EXPECT_FALSE(text::parse_double("1,5").has_value());
    EXPECT_EQ(text::utf16_to_utf8(text::utf8_to_utf16("Contrôle ¤ µs")), "Contrôle ¤ µs");
}

TEST(Identity, TextsAndVersionResourceStrings) {
    testing::TestDriver d;
    FillIdentity(*d.state);
    auto text_of = [&](int i) { return text::utf16_to_utf8(d.state->identity[static_cast<size_t>(i)].data()); };
    EXPECT_EQ(text_of(kProduct), "Plugin telescope VEXAII");
    EXPECT_EQ(text_of(kDescription), "Contrôle le telescope avec VEXAII");
    EXPECT_EQ(text_of(kDate), "5 janvier 2017");
    EXPECT_EQ(text_of(kVersion), ReadVersionInfo(3));
    EXPECT_NE(ReadVersionInfo(3), kUnknownVersion);
    EXPECT_EQ(ReadVersionInfo(6), "VexaII_Telescope.dll");
    // The product name in the file's properties is the one the host lists.
    EXPECT_EQ(ReadVersionInfo(7), text_of(kProduct));
    EXPECT_EQ(text::utf16_to_utf8(GetDLLVerText(*d.state)), "VEXAII DLL version " + ReadVersionInfo(3));
    EXPECT_THROW(ReadVersionInfo(0), std::out_of_range);
    EXPECT_THROW(ReadVersionInfo(9), std::out_of_range);
}

TEST(Paths, IniFileLivesInTheSettingsFolderWhichIsCreated) {
    testing::TestDriver d;
    const std::string ini = IniFilePath(*d.state);
    EXPECT_EQ(ini, d.documents.path() + "VEXAII/vexaII.ini");
    EXPECT_TRUE(std::filesystem::is_directory(d.documents.path() + "VEXAII"));
}

}  // namespace
}  // namespace vexa
