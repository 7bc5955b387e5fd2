// The speed calculator of the "Calcul" tab: from the teeth of each axis wheel, the resolution in
// microsteps per turn and the tracking, correction, centring and fast slewing speeds, and the
// texts of its result labels.
#pragma once
#include <cstdint>
#include <string>

#include "config/parameter_block.h"

namespace vexa::config {

inline constexpr double kSiderealDaySeconds = 86164.101;
inline constexpr double kArcsecondsPerTurn = 1296000.0;

struct CalculatorResults {
    int32_t resol_alpha = 0, resol_delta = 0;  // microsteps per turn
    double guidage_alpha = 0, guidage_delta = 0;
    double corr_p_alpha = 0, corr_m_alpha = 0, corr_p_delta = 0, corr_m_delta = 0;
    double point_l_alpha = 0, point_l_delta = 0, point_r_alpha = 0, point_r_delta = 0;
};

// The texts of the result labels, each named after its label.
struct CalculatorLabels {
    std::string LabelResolAlpha, LabelResolDelta;
    std::string LabelVitSid, LabelVitGuidage;
    std::string Label2VitCorrAlpha, Label2VitCorrDelta;
    std::string LabelVitPointLentAlpha, LabelVitPointLentDelta;
    std::string LabelVitPointRapideAlpha, LabelVitPointRapideDelta;
};

// The value rounded to at most `precision` significant digits and at most `decimals` decimals,
// printed with exactly `decimals` decimals ("." separator); scientific when the integer part has
// more than `precision` digits.
std::string FixedDigits(double value, int precision, int decimals);

// Raises DriverError naming the field when a teeth count is not a positive integer or gives a
// resolution past 32 bits.
CalculatorResults EvaluateSpeeds(const std::string& teeth_alpha, const std::string& teeth_delta);
CalculatorLabels EvaluationLabels(const CalculatorResults& r);

// "&Utiliser": the results into the edits of the "Paramètres" tab.
void UseResults(const CalculatorResults& r, ParameterFields& fields);

// "&Actuel": the edits of the "Paramètres" tab in sky units. Raises DriverError naming the field
// when a resolution is not a positive integer or a speed is not a number.
CalculatorLabels CurrentLabels(const ParameterFields& fields);

}  // namespace vexa::config
