/*
 * Converts between the controller's 48-byte parameter block and the per-axis texts and values of
 * the settings controls. DecodeParameterBlock turns words into speeds, currents and a resolution,
 * and ShowParameterBlock formats those into AxisFields. EncodeParameterWrites goes the other way,
 * turning the fields into one address-and-bytes write per value. WrittenAddresses lists every
 * block byte those writes touch, so a block read back can be compared. Speed words are stored low
 * byte first, the teeth count high byte first.
 */
#include "config/parameter_block.h"

#include <algorithm>
#include <cmath>

#include "base/driver_error.h"
#include "base/text.h"
#include "link/protocol.h"

namespace vexa::config {

namespace {

using link::kStepClockHz;
namespace a = block_address;

constexpr uint32_t kWordMax = 65535;
constexpr std::array<const char*, 2> kAxisNames = {"Ascension Droite", "Déclinaison"};

// Low byte at `low`, high byte at `low + 1`: bytes 0x6A, 0x18 give 0x186A = 6250.
uint16_t word_at(const ParameterBlock& b, size_t low) { return static_cast<uint16_t>(b[low + 1] * 256 + b[low]); }

// A word of 0 gives no speed; otherwise the result is C divided by the word plus the tenths, times
// the factor. With C = 625000, a word of 6250 reads as 100 steps/s, and 6250 with 5 tenths reads
// as about 99.99.
std::optional<double> speed(const ParameterBlock& b, size_t low, double tenths, double factor) {
    const uint16_t w = word_at(b, low);
    if (w == 0) return std::nullopt;
    return kStepClockHz / (w + tenths) * factor;
}

// Every speed field passes through here, so a text that is not a number stops the whole encoding
// before any write is returned.
double speed_value(const std::string& text, const std::string& field) {
    const auto v = text::parse_double(text);
    if (!v) throw DriverError("La vitesse " + field + " n'est pas un nombre : '" + text + "'. Rien n'a été écrit.");
    return *v;
}

// Rounded quotient C / v, halves to even; 0 for v <= 0; may pass 65535.
double rounded_quotient(double v) { return v <= 0 ? 0.0 : std::nearbyint(kStepClockHz / v); }

// The centring and fast words: the controller runs factor x C / word, so the word is
// factor x C / v rounded (halves to even), refused past 16 bits; 0 for v <= 0. This is the word
// whose speed is nearest v: factor x round(C / v) would use only every factor-th word (20000
// steps/s would travel as 992 and run at 20161, and a block read and written back would change).
uint16_t scaled_word(const std::string& text, const std::string& field, uint32_t factor) {
    const double v = speed_value(text, field);
    const double word = v <= 0 ? 0.0 : std::nearbyint(factor * kStepClockHz / v);
    if (word > kWordMax) {
        // The slowest accepted speed is the one whose word still rounds to 65535, just above the
        // speed of word 65535.5. With factor 8 that is 8 x 625000 / 65535.5, about 76.30.
        const double slowest = factor * kStepClockHz / (kWordMax + 0.5);
        throw DriverError("La vitesse " + field + " de " + text +
                          " uPas/sec est trop lente pour VEXA (minimum " + text::fixed(slowest, 2) +
                          " uPas/sec). Rien n'a été écrit.");
    }
    return static_cast<uint16_t>(word);
}

// The tracking word and its tenths: the controller runs word + tenths / 10, so the word is the
// truncated quotient (the rate encoding of command 'R'); 0 and 0 for v <= 0, 65535 and 0 past 16 bits.
std::pair<uint16_t, uint8_t> tracking_word(const std::string& text, const std::string& field) {
    const double v = speed_value(text, field);
    // Zero or a negative speed travels as word 0, which reads back as no speed.
    if (v <= 0) return {0, 0};
    // A quotient of 65536 or more would not fit, so it is capped rather than refused. 9 steps/s
    // gives about 69444 and travels as 65535 with no tenths.
    if (kStepClockHz / v >= kWordMax + 1.0) return {static_cast<uint16_t>(kWordMax), 0};
    const auto rate = link::EncodeRate(v);
    // The word is rebuilt from EncodeRate's first two bytes, high first, and its third byte is
    // taken as the tenths.
    return {static_cast<uint16_t>(rate[0] * 256 + rate[1]), rate[2]};
}

ParameterWrite word_write(uint8_t address, uint16_t word) {
    // Speed words are split low byte first, matching word_at.
    return {address, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

ParameterWrite byte_write(uint8_t address, int32_t value) { return {address, static_cast<uint8_t>(value), 0}; }

// Integer division, then clamping to 0..3. 75 % gives code 2, 60 % gives 1 (which reads back as 50
// %), 10 % gives 0 and 150 % gives 3.
uint8_t current_code(int32_t percent) { return static_cast<uint8_t>(std::clamp(percent / 25 - 1, 0, 3)); }

int32_t teeth_of(const std::string& resolution_text, const std::string& field) {
    const auto r = text::parse_int(resolution_text);
    // A resolution that is not an integer, or is negative, gives 0 teeth without an error.
    if (!r || *r < 0) return 0;
    // Truncates: 4608000 gives 180 teeth, and so does 4610000, which then reads back as 4608000.
    const int64_t teeth = *r / kStepsPerTooth;
    if (teeth > static_cast<int64_t>(kWordMax))
        throw DriverError("La résolution " + field + " (" + resolution_text +
                          ") dépasse ce que VEXA peut garder. Rien n'a été écrit.");
    return static_cast<int32_t>(teeth);
}

// An empty speed shows as "0", which encodes back to word 0.
std::string speed_text(const std::optional<double>& v, int decimals) { return v ? text::fixed(*v, decimals) : "0"; }

}  // namespace

// at() throws std::out_of_range for an axis other than 0 or 1.
std::string FieldName(const std::string& column, uint8_t axis) { return column + " (" + kAxisNames.at(axis) + ")"; }

BlockValues DecodeParameterBlock(const ParameterBlock& b, bool tracking_tenths) {
    BlockValues p;
    // The tenths byte counts only in the tracking speed, and only when asked; every other speed
    // ignores it.
    p.guidage = speed(b, a::TrackingWord, tracking_tenths ? b[a::TrackingTenths] / 10.0 : 0.0, 1);
    p.corr_p = speed(b, a::CorrectionPlus, 0, 1);
    p.corr_m = speed(b, a::CorrectionMinus, 0, 1);
    p.point_l = speed(b, a::Centring, 0, 8);
    p.point_r = speed(b, a::FastSlewing, 0, 32);
    p.accel = b[a::Acceleration];
    p.dir = b[a::Direction] == 1;
    // Code c reads as (c + 1) x 25 percent, so code 2 reads as 75.
    p.currents = {(b[a::CurrentTracking] + 1) * 25, (b[a::CurrentSlow] + 1) * 25, (b[a::CurrentFast] + 1) * 25};
    // Teeth are read high byte first, unlike the speed words; 180 teeth give 4608000.
    p.resolution = (b[a::TeethHigh] * 256 + b[a::TeethLow]) * kStepsPerTooth;
    p.canadian_paddle = b[a::Paddle] == 1;
    p.pec_always_on = b[a::PecAlwaysOn] == 1;
    return p;
}

uint16_t SpeedWord(const std::string& text, const std::string& field) {
    // The cap comes after rounding, so 1 step/s (quotient 625000) travels as 65535 instead of
    // being refused.
    return static_cast<uint16_t>(std::min<double>(rounded_quotient(speed_value(text, field)), kWordMax));
}

std::vector<ParameterWrite> EncodeParameterWrites(const ParameterFields& fields, uint8_t axis) {
    const AxisFields& f = fields.axis.at(axis);
    // Every value is built before the vector is returned, so any DriverError leaves the caller
    // with no writes at all.
    const auto [word, tenths] = tracking_word(f.V_Guidage, FieldName("Vit. guide", axis));
    const int32_t teeth = teeth_of(f.Resol, FieldName("Résolution", axis));
    std::vector<ParameterWrite> w;
    w.push_back(word_write(a::TrackingWord, word));
    // Only device 0 gets the tenths byte and, below, the PEC flag.
    if (axis == 0) w.push_back(byte_write(a::TrackingTenths, tenths));
    w.push_back(word_write(a::CorrectionPlus, SpeedWord(f.V_Corr_P, FieldName("Vit. Corr. +", axis))));
    w.push_back(word_write(a::CorrectionMinus, SpeedWord(f.V_Corr_M, FieldName("Vit. Corr -", axis))));
    w.push_back(word_write(a::Centring, scaled_word(f.V_Point_L, FieldName("Vit. Centre", axis), 8)));
    w.push_back(word_write(a::FastSlewing, scaled_word(f.V_Point_R, FieldName("Vit. Pointe", axis), 32)));
    // An unselected combo (-1) is written as 0.
    w.push_back(byte_write(a::Acceleration, std::clamp(f.Accel, 0, 3)));
    w.push_back(byte_write(a::Direction, f.DIR ? 1 : 0));
    w.push_back(byte_write(a::CurrentTracking, current_code(f.A_Guidage)));
    w.push_back(byte_write(a::CurrentSlow, current_code(f.A_Lent)));
    w.push_back(byte_write(a::CurrentFast, current_code(f.A_Rapide)));
    w.push_back(byte_write(a::TeethHigh, (teeth >> 8) & 0xFF));
    w.push_back(byte_write(a::TeethLow, teeth & 0xFF));
    // Both devices get the same paddle byte, taken from the shared radio group.
    w.push_back(byte_write(a::Paddle, fields.Raquette == 1 ? 1 : 0));
    if (axis == 0) w.push_back(byte_write(a::PecAlwaysOn, fields.PEC ? 1 : 0));
    return w;
}

std::vector<uint8_t> WrittenAddresses(uint8_t axis) {
    // Each word write covers two addresses, so its high byte (1, 4, 6, 8, 10) is listed too; 28
    // and 29 are the teeth bytes, written separately.
    std::vector<uint8_t> out = {0, 1};
    if (axis == 0) out.push_back(a::TrackingTenths);
    for (uint8_t x : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 25, 26, 28, 29, 31}) out.push_back(x);
    if (axis == 0) out.push_back(a::PecAlwaysOn);
    return out;
}

void ShowParameterBlock(const ParameterBlock& block, uint8_t axis, ParameterFields& fields) {
    // Tenths count in the tracking speed only for device 0, which also shows that speed with three
    // decimals instead of two.
    const BlockValues v = DecodeParameterBlock(block, axis == 0);
    AxisFields& f = fields.axis.at(axis);
    f.V_Guidage = speed_text(v.guidage, axis == 0 ? 3 : 2);
    f.V_Corr_P = speed_text(v.corr_p, 2);
    f.V_Corr_M = speed_text(v.corr_m, 2);
    f.V_Point_L = speed_text(v.point_l, 2);
    f.V_Point_R = speed_text(v.point_r, 2);
    // A code the combo box does not list shows no selection.
    f.Accel = v.accel <= 3 ? v.accel : -1;
    f.DIR = v.dir;
    f.A_Guidage = v.currents[0];
    f.A_Lent = v.currents[1];
    f.A_Rapide = v.currents[2];
    f.Resol = std::to_string(v.resolution);
    // The paddle and PEC controls are shared, so only device 0's block sets them and device 1's
    // bytes are ignored.
    if (axis == 0) {
        fields.Raquette = v.canadian_paddle ? 1 : 0;
        fields.PEC = v.pec_always_on;
    }
}

}  // namespace vexa::config
