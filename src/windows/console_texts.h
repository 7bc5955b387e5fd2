// The texts of the console window: how each measurement of the poll is shown.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vexa::windows {

// "+ " or "- " and the whole hours with at least two digits: "+ 05", "- 03", "+ 12".
// A negative zero is "- 00", so that an hour angle between -1 h and 0 keeps its sign.
std::string FormatSignedHours(double hours);
// Whole minutes with at least two digits: "07", "00", "42".
std::string FormatTwoDigits(int64_t minutes);

// The hour angle as the poll splits it (signed whole hours, whole minutes and seconds of the
// absolute value), shown to the hundredth of a second: "- 03:07:5.50". The seconds are rounded
// before they are shown, and a rounding that reaches 60 s carries into the minutes and hours
// ("+ 03:08:0.00", never "+ 03:07:60.00").
std::string HourAngleText(double hours, double minutes, double seconds);

// |controller speed / measured speed| with five decimals; "!!!!" when it cannot be computed.
std::string SpeedFactorText(double controller_speed, double measured_speed);
// Commanded rate / tracking rate with seven decimals; "???" when it cannot be computed.
std::string RelativeRateText(double commanded_rate, double tracking_rate);
// The PEC position rounded to the nearest arc second, or "Non disponible".
std::string PecPositionText(double position, bool pec_active);

// The text of a PEC state of the controller (0 to 3); empty for any other value.
std::optional<std::string> PecStateText(int32_t state);

inline constexpr const char* kPecActiveText = "Correction VEXA des erreurs périodiques active";

}  // namespace vexa::windows
