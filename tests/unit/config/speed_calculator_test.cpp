/*
 * Tests the speed calculator that turns two gear tooth counts, given as text, into step
 * resolutions and speeds. EvaluateSpeeds parses and computes; EvaluationLabels turns its result
 * into display texts; UseResults copies it into a ParameterFields; CurrentLabels rebuilds the
 * texts from those fields. Bad input raises a DriverError whose message names the offending field.
 * FixedDigits is the number formatter behind the texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "windows/speed_calculator.h"
#include "base/driver_error.h"

namespace vexa::config {
namespace {

// One row of the table: the two tooth counts as typed, and the ten texts expected from them.
struct EvaluationCase {
    const char* alpha;
    const char* delta;
    CalculatorLabels labels;
};

// Every label is compared to the character, so spacing, "µPas" and the decimal comma in "0,1°/sec"
// are all part of the expected result. The resolution is 25600 steps per tooth (360 → 9216000, 144
// → 3686400). The other speeds scale with it: 2560.0 is 9216000 × 0.1 / 360 and 3555.6 is 12800000
// × 0.1 / 360. The guiding label stays 0 in every case.
TEST(SpeedCalculator, EvaluationLabelsToTheCharacter) {
    const std::vector<EvaluationCase> cases = {
        {"360", "360",
         {"Résolution codeur = 9216000 µPas/tour 0.14 \"/µpas", "Résolution codeur = 9216000 µPas/tour 0.14 \"/µpas",
          "Vit. Sidérale = 106.959000 uPas/sec =>15.0 sec d'arc/sec", "Vit. Guidage = 0 uPas/sec => 0 sec d'arc/sec",
          "Vit. Correction = 133.698 uPas/sec=>18.8 sec d'arc/sec",
          "Vit. Correction = 39.575 uPas/sec =>5.6 sec d'arc/sec",
          "Vit. Pointage Lente  = 2560.0 uPas/sec => 0,1°/sec", "Vit. Pointage Lente  = 2560.0 uPas/sec => 0,1°/sec",
          "Vit. Pointage Rapide  = 51200.0 uPas/sec => 2°/sec",
          "Vit. Pointage Rapide  = 51200.0 uPas/sec => 2°/sec"}},
        {"360", "180",
         {"Résolution codeur = 9216000 µPas/tour 0.14 \"/µpas", "Résolution codeur = 4608000 µPas/tour 0.28 \"/µpas",
          "Vit. Sidérale = 106.959000 uPas/sec =>15.0 sec d'arc/sec", "Vit. Guidage = 0 uPas/sec => 0 sec d'arc/sec",
          "Vit. Correction = 133.698 uPas/sec=>18.8 sec d'arc/sec",
          "Vit. Correction = 19.787 uPas/sec =>5.6 sec d'arc/sec",
          "Vit. Pointage Lente  = 2560.0 uPas/sec => 0,1°/sec", "Vit. Pointage Lente  = 1280.0 uPas/sec => 0,1°/sec",
          "Vit. Pointage Rapide  = 51200.0 uPas/sec => 2°/sec",
          "Vit. Pointage Rapide  = 25600.0 uPas/sec => 2°/sec"}},
        {"144", "288",
         {"Résolution codeur = 3686400 µPas/tour 0.35 \"/µpas", "Résolution codeur = 7372800 µPas/tour 0.18 \"/µpas",
          "Vit. Sidérale = 42.783500 uPas/sec =>15.0 sec d'arc/sec", "Vit. Guidage = 0 uPas/sec => 0 sec d'arc/sec",
          "Vit. Correction = 53.479 uPas/sec=>18.8 sec d'arc/sec",
          "Vit. Correction = 31.660 uPas/sec =>5.6 sec d'arc/sec",
          "Vit. Pointage Lente  = 1024.0 uPas/sec => 0,1°/sec", "Vit. Pointage Lente  = 2048.0 uPas/sec => 0,1°/sec",
          "Vit. Pointage Rapide  = 20480.0 uPas/sec => 2°/sec",
          "Vit. Pointage Rapide  = 40960.0 uPas/sec => 2°/sec"}},
        {"500", "90",
         {"Résolution codeur = 12800000 µPas/tour 0.10 \"/µpas", "Résolution codeur = 2304000 µPas/tour 0.56 \"/µpas",
          "Vit. Sidérale = 148.554000 uPas/sec =>15.0 sec d'arc/sec", "Vit. Guidage = 0 uPas/sec => 0 sec d'arc/sec",
          "Vit. Correction = 185.692 uPas/sec=>18.8 sec d'arc/sec",
          "Vit. Correction = 9.894 uPas/sec =>5.6 sec d'arc/sec",
          "Vit. Pointage Lente  = 3555.6 uPas/sec => 0,1°/sec", "Vit. Pointage Lente  = 640.0 uPas/sec => 0,1°/sec",
          "Vit. Pointage Rapide  = 71111.1 uPas/sec => 2°/sec",
          "Vit. Pointage Rapide  = 12800.0 uPas/sec => 2°/sec"}},
    };
    for (const auto& c : cases) {
        const CalculatorLabels l = EvaluationLabels(EvaluateSpeeds(c.alpha, c.delta));
        // Names the pair in any failure, since all four cases share one set of assertions.
        SCOPED_TRACE(std::string(c.alpha) + " / " + c.delta);
        EXPECT_EQ(l.LabelResolAlpha, c.labels.LabelResolAlpha);
        EXPECT_EQ(l.LabelResolDelta, c.labels.LabelResolDelta);
        EXPECT_EQ(l.LabelVitSid, c.labels.LabelVitSid);
        EXPECT_EQ(l.LabelVitGuidage, c.labels.LabelVitGuidage);
        EXPECT_EQ(l.Label2VitCorrAlpha, c.labels.Label2VitCorrAlpha);
        EXPECT_EQ(l.Label2VitCorrDelta, c.labels.Label2VitCorrDelta);
        EXPECT_EQ(l.LabelVitPointLentAlpha, c.labels.LabelVitPointLentAlpha);
        EXPECT_EQ(l.LabelVitPointLentDelta, c.labels.LabelVitPointLentDelta);
        EXPECT_EQ(l.LabelVitPointRapideAlpha, c.labels.LabelVitPointRapideAlpha);
        EXPECT_EQ(l.LabelVitPointRapideDelta, c.labels.LabelVitPointRapideDelta);
    }
}

TEST(SpeedCalculator, UseCopiesTheResultsIntoTheParameterEdits) {
    ParameterFields f;
    // For alpha, 133.70 and 85.57 match 1.25 and 0.8 times the 106.959 sidereal speed. For delta,
    // both correction speeds are 19.79.
    UseResults(EvaluateSpeeds("360", "180"), f);
    EXPECT_EQ(f.axis[0].Resol, "9216000");
    EXPECT_EQ(f.axis[1].Resol, "4608000");
    EXPECT_EQ(f.axis[0].V_Guidage, "106.959");
    EXPECT_EQ(f.axis[1].V_Guidage, "0.00");
    EXPECT_EQ(f.axis[0].V_Corr_P, "133.70");
    EXPECT_EQ(f.axis[0].V_Corr_M, "85.57");
    EXPECT_EQ(f.axis[1].V_Corr_P, "19.79");
    EXPECT_EQ(f.axis[1].V_Corr_M, "19.79");
    EXPECT_EQ(f.axis[0].V_Point_L, "2560.00");
    EXPECT_EQ(f.axis[0].V_Point_R, "51200.00");
    EXPECT_EQ(f.axis[1].V_Point_R, "25600.00");
    // Untouched by the calculator.
    EXPECT_EQ(f.axis[0].Accel, 0);
    EXPECT_EQ(f.axis[0].Reduc, "360");
}

// CurrentLabels reads the edited text fields rather than a calculator result. Its texts differ
// from the evaluation ones ("uPas/tour", "0.1°/sec", "2.0°/sec"), and the test pins them.
TEST(SpeedCalculator, CurrentValuesInSkyUnits) {
    ParameterFields f;
    UseResults(EvaluateSpeeds("360", "180"), f);
    // On the 4608000 delta resolution, 0.5 uPas/sec is 0.5 × 1296000 / 4608000 ≈ 0.14 arcsec/sec,
    // shown as 0.1.
    f.axis[1].V_Guidage = "0.5";
    const CalculatorLabels l = CurrentLabels(f);
    EXPECT_EQ(l.LabelResolAlpha, "Résolution codeur = 9216000 uPas/tour 0.14 \"/µpas");
    EXPECT_EQ(l.LabelVitSid, "Vit. Sidérale = 106.959000 uPas/sec =>15.0 sec d'arc/sec");
    EXPECT_EQ(l.Label2VitCorrAlpha, "Vit. Correction = 133.700 uPas/sec =>18.8 sec d'arc/sec");
    EXPECT_EQ(l.LabelVitPointLentAlpha, "Vit. Pointage Lente  = 2560.0 uPas/sec => 0.1°/sec");
    EXPECT_EQ(l.LabelVitPointRapideDelta, "Vit. Pointage Rapide  = 25600.0 uPas/sec => 2.0°/sec");
    EXPECT_EQ(l.LabelVitGuidage, "Vit. Guidage = 0.500000 uPas/sec =>0.1 sec d'arc/sec");
    EXPECT_EQ(l.Label2VitCorrDelta, "Vit. Correction = 19.790 uPas/sec =>5.6 sec d'arc/sec");
}

// Each case must throw DriverError, and the message must contain the field's name. A call that
// returns instead is a failure. Zero teeth, non-numeric text, a count too large, a zero resolution
// and a comma decimal are all refused.
TEST(SpeedCalculator, BadInputNamesTheField) {
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { EvaluateSpeeds("0", "360"); }, "Roue dentée Alpha"},
        {[] { EvaluateSpeeds("360", "trois"); }, "Roue dentée Delta"},
        {[] { EvaluateSpeeds("360", "100000"); }, "Roue dentée Delta"},
        {[] {
             ParameterFields f;
             f.axis[0].Resol = "0";
             CurrentLabels(f);
         },
         "Edit_Resol_AD"},
        {[] {
             ParameterFields f;
             f.axis[1].V_Point_L = "1,5";
             CurrentLabels(f);
         },
         "Edit_V_Point_L_DEC"},
    };
    for (const auto& [run, field] : cases) {
        try {
            run();
            ADD_FAILURE() << field << " accepted";
        } catch (const DriverError& e) {
            EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
        }
    }
}

// Rounds to the given number of significant digits, then pads to the given number of decimals.
// 0.0123456789 becomes 0.0123457, then "0.012346". 99999.96 rounds up to 100000 and gets one
// decimal. The tie -2.25 gives "-2.2". A value with more integer digits than significant ones,
// such as 12345678, switches to exponent form.
TEST(SpeedCalculator, FixedDigitsKeepsSignificantDigitsThenPads) {
    EXPECT_EQ(FixedDigits(106.9586973349841, 6, 6), "106.959000");
    EXPECT_EQ(FixedDigits(0.0123456789, 6, 6), "0.012346");
    EXPECT_EQ(FixedDigits(99999.96, 6, 1), "100000.0");
    EXPECT_EQ(FixedDigits(0, 6, 3), "0.000");
    EXPECT_EQ(FixedDigits(-2.25, 6, 1), "-2.2");
    EXPECT_EQ(FixedDigits(12345678.0, 6, 1), "1.23457E+07");
}

}  // namespace
}  // namespace vexa::config
