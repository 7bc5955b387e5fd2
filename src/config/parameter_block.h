// The 48-byte parameter block each controller device keeps in its non-volatile memory, and the
// controls of the "Paramètres" tab that show it. One decoder and one encoder serve the connection
// and the configuration dialog.
//
// C = 625000 Hz is the controller's step clock; a speed v travels as a period word W = C / v.
//   addr  width                 meaning                        write                 read
//   0-1   16, low first         tracking period word           trunc(C / v)          C / (W + tenths / 10)
//   2     8                     tenths of the tracking word    round(frac(C/v) x 10) device 0 only
//   3-4   16, low first         correction plus                round(C / v)          C / W
//   5-6   16, low first         correction minus               round(C / v)          C / W
//   7-8   16, low first         centring (slow slewing)        round(8 x C / v)      8 x C / W
//   9-10  16, low first         fast slewing                   round(32 x C / v)     32 x C / W
//   11    8                     acceleration 0..3              combo index           combo index
//   12    8                     direction (1 = reversed)       0 / 1                 == 1
//   24-26 8                     motor currents: track, slow, fast  percent / 25 - 1  (b + 1) x 25
//   28-29 16, HIGH first        worm-wheel teeth               resolution / 25600    x 25600
//   31    8                     hand paddle (1 = canadian)     radio index, both     device 0
//   47    8                     controller PEC always on       device 0 only         device 0
// A word of 0 stands for the speed 0. Words are capped at 65535 where the factor is 1; a centring
// or fast speed whose word would pass 65535 after its factor 8 or 32 is refused, since the
// controller would run it at a different speed.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::config {

inline constexpr size_t kParameterBlockLength = 48;
using ParameterBlock = std::array<uint8_t, kParameterBlockLength>;

namespace block_address {
inline constexpr uint8_t TrackingWord = 0;
inline constexpr uint8_t TrackingTenths = 2;
inline constexpr uint8_t CorrectionPlus = 3;
inline constexpr uint8_t CorrectionMinus = 5;
inline constexpr uint8_t Centring = 7;
inline constexpr uint8_t FastSlewing = 9;
inline constexpr uint8_t Acceleration = 11;
inline constexpr uint8_t Direction = 12;
inline constexpr uint8_t CurrentTracking = 24;
inline constexpr uint8_t CurrentSlow = 25;
inline constexpr uint8_t CurrentFast = 26;
inline constexpr uint8_t TeethHigh = 28;
inline constexpr uint8_t TeethLow = 29;
inline constexpr uint8_t Paddle = 31;
inline constexpr uint8_t PecAlwaysOn = 47;
}  // namespace block_address

// Microsteps of one worm turn: an axis turn is the wheel's teeth times this.
inline constexpr int32_t kStepsPerTooth = 25600;

// The numbers a block holds. Speeds in microsteps per second, empty when their word is 0.
struct BlockValues {
    std::optional<double> guidage, corr_p, corr_m, point_l, point_r;
    int32_t accel = 0;
    bool dir = false;
    std::array<int32_t, 3> currents{};  // percent: tracking, slow, fast
    int32_t resolution = 0;             // microsteps per axis turn
    bool canadian_paddle = false;
    bool pec_always_on = false;
};

// `tracking_tenths`: whether the tenths byte counts in the tracking period (the dialog uses it for
// device 0 only; the connection for both devices).
BlockValues DecodeParameterBlock(const ParameterBlock& block, bool tracking_tenths);

// The controls of one axis on the "Paramètres" tab, as texts and values the way the controls hold
// them. Named after their controls without prefix and axis suffix.
struct AxisFields {
    std::string V_Guidage = "1", V_Corr_P = "1", V_Corr_M = "1", V_Point_L = "1", V_Point_R = "1";
    std::string Resol = "4608000";
    std::string Reduc = "360";  // teeth of the wheel, on the "Calcul" tab
    int32_t Accel = 0;          // combo item index, -1 when nothing is selected
    bool DIR = false;
    int32_t A_Guidage = 25, A_Lent = 25, A_Rapide = 25;  // percent
    bool operator==(const AxisFields&) const = default;
};

struct ParameterFields {
    std::array<AxisFields, 2> axis;  // 0 right ascension (_AD), 1 declination (_DEC)
    int32_t Raquette = 0;            // RadioGroup_Raquette item index
    bool PEC = false;                // CheckBox_PEC
    bool operator==(const ParameterFields&) const = default;
};

// One 'L' write: the address and the value's two bytes (high 0 for a one-byte value).
struct ParameterWrite {
    uint8_t address = 0;
    uint8_t low = 0;
    uint8_t high = 0;
    bool operator==(const ParameterWrite&) const = default;
};

// Word of a speed text with factor 1: 0 for a speed <= 0, else C / v rounded (halves to even),
// at most 65535. Raises DriverError naming `field` when the text is not a number.
uint16_t SpeedWord(const std::string& text, const std::string& field);

// The writes of one device, in the order the controller takes them: device 0 gets addresses
// 0, 2, 3, 5, 7, 9, 11, 12, 24, 25, 26, 28, 29, 31, 47; device 1 the same without 2 and 47.
// Raises DriverError naming the field when a speed is not a number, a centring or fast speed is
// too slow for its word, or the resolution gives more teeth than the block holds.
std::vector<ParameterWrite> EncodeParameterWrites(const ParameterFields& fields, uint8_t axis);

// The block addresses the writes of a device set (the second byte of each speed word included),
// for comparing a block read back with what was written.
std::vector<uint8_t> WrittenAddresses(uint8_t axis);

// Sets the controls of one axis from its block: device 0 with the tenths, the paddle and the PEC
// flag, device 1 without. Speed edits show "0" for a word of 0.
void ShowParameterBlock(const ParameterBlock& block, uint8_t axis, ParameterFields& fields);

// French name of an axis's control, for messages: "Vit. Centre (Ascension Droite)".
std::string FieldName(const std::string& column, uint8_t axis);

}  // namespace vexa::config
