/*
 * Holds one device's 256 bytes of parameter memory, filled at construction with defaults for a
 * working mount, and reads the speeds out of the period words it stores. Words are little-endian
 * byte pairs. byte and set_byte wrap the address to 0..255, while set_word goes through
 * write_value, which ignores addresses out of range. The parameter block is the first kBlockLength
 * bytes, and the PEC table is a run of signed words from kPecTable.
 */
#include "parameter_memory.h"

#include <algorithm>

namespace vexa::sim {

namespace {

// Sidereal rate for 180 teeth: 4608000 steps per sidereal day of 86164.09 s = 53.47935 steps/s,
// a period of 11686.75; stored as the word 11686 with 8 tenths.
constexpr uint16_t kDefaultTrackingWord = 11686;
constexpr uint8_t kDefaultTrackingTenths = 8;
constexpr uint16_t kDefaultCorrectionPlus = 7791;    // 80.22 steps/s, 1.5x sidereal
constexpr uint16_t kDefaultCorrectionMinus = 23374;  // 26.74 steps/s, 0.5x sidereal
constexpr uint16_t kDefaultCentring = 5000;          // 8 * 625000 / 5000 = 1000 steps/s
constexpr uint16_t kDefaultFastSlewing = 1000;       // 32 * 625000 / 1000 = 20000 steps/s
constexpr int kDefaultTeeth = 180;

// Acceleration by the block's code 0 "douce" .. 3 "brusque", microsteps per second squared:
// the default fast speed is reached in 4 s, 2 s, 1 s and 0.25 s.
constexpr std::array<double, 4> kAccelerations = {5000.0, 10000.0, 20000.0, 80000.0};

// Turns a period word into microsteps per second as factor * 625000 / word: the default fast word
// 1000 with factor 32 gives 20000. A zero word means no motion and avoids a division by zero.
double SpeedFromWord(uint16_t word, double factor) {
    return word == 0 ? 0.0 : factor * kStepClockHz / word;
}

}  // namespace

ParameterMemory::ParameterMemory() {
    set_word(address::kTrackingWord, kDefaultTrackingWord);
    set_byte(address::kTrackingTenths, kDefaultTrackingTenths);
    set_word(address::kCorrectionPlus, kDefaultCorrectionPlus);
    set_word(address::kCorrectionMinus, kDefaultCorrectionMinus);
    set_word(address::kCentring, kDefaultCentring);
    set_word(address::kFastSlewing, kDefaultFastSlewing);
    set_byte(address::kAcceleration, 1);
    set_byte(address::kDirection, 0);
    set_byte(0x18, 1);  // motor currents: 50 % tracking, 75 % slow, 100 % fast
    set_byte(0x19, 2);
    set_byte(0x1A, 3);
    // Teeth are stored high byte first, unlike the words: 180 is stored as 0x00 at kTeethHigh and
    // 0xB4 at kTeethLow.
    set_byte(address::kTeethHigh, static_cast<uint8_t>(kDefaultTeeth >> 8));
    set_byte(address::kTeethLow, static_cast<uint8_t>(kDefaultTeeth & 0xFF));
}

uint16_t ParameterMemory::word(int addr) const {
    // Low byte at addr, high byte at addr+1: the default tracking word 11686 sits as A6 at 0x00
    // and 2D at 0x01.
    return static_cast<uint16_t>(byte(addr) | (byte(addr + 1) << 8));
}

void ParameterMemory::set_word(int addr, uint16_t value) {
    write_value(addr, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8));
}

void ParameterMemory::write_value(int addr, uint8_t low, uint8_t high) {
    // Out-of-range addresses are dropped rather than wrapped as in set_byte, and at address 255
    // only the low byte is stored.
    if (addr < 0 || addr >= kMemorySize) return;
    bytes_[static_cast<size_t>(addr)] = low;
    if (addr + 1 < kMemorySize) bytes_[static_cast<size_t>(addr + 1)] = high;
}

std::array<uint8_t, kBlockLength> ParameterMemory::block() const {
    std::array<uint8_t, kBlockLength> out{};
    // The block covers bytes 0..47, so the PEC table from 0x31 is not part of it.
    std::copy_n(bytes_.begin(), kBlockLength, out.begin());
    return out;
}

void ParameterMemory::set_block(const std::array<uint8_t, kBlockLength>& block) {
    std::copy(block.begin(), block.end(), bytes_.begin());
}

int16_t ParameterMemory::pec_word(int index) const {
    // Word i sits at kPecTable + 2i: index 99 reads 0xF7 and 0xF8, the top of the table.
    return static_cast<int16_t>(word(address::kPecTable + 2 * index));
}

void ParameterMemory::set_pec_word(int index, int16_t value) {
    // Negative values are stored in two's complement, so -1 becomes FF FF.
    set_word(address::kPecTable + 2 * index, static_cast<uint16_t>(value));
}

void ParameterMemory::erase_pec_table() {
    for (int i = 0; i < kPecWords; ++i) set_pec_word(i, 0);
}

double ParameterMemory::tracking_period(bool with_tenths) const {
    const uint16_t w = word(address::kTrackingWord);
    if (w == 0) return 0.0;
    // Without tenths the period is the word alone; with them the defaults give 11686 + 8 / 10 =
    // 11686.8.
    return w + (with_tenths ? byte(address::kTrackingTenths) / 10.0 : 0.0);
}

double ParameterMemory::correction_plus_speed() const {
    return SpeedFromWord(word(address::kCorrectionPlus), 1.0);
}
double ParameterMemory::correction_minus_speed() const {
    return SpeedFromWord(word(address::kCorrectionMinus), 1.0);
}
double ParameterMemory::centring_speed() const { return SpeedFromWord(word(address::kCentring), 8.0); }
double ParameterMemory::fast_speed() const { return SpeedFromWord(word(address::kFastSlewing), 32.0); }

double ParameterMemory::acceleration() const {
    // Codes above 3 are clamped to the last entry, so any larger byte gives 80000.
    const size_t code = std::min<size_t>(byte(address::kAcceleration), kAccelerations.size() - 1);
    return kAccelerations[code];
}

}  // namespace vexa::sim
