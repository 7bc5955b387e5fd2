// The non-volatile parameter memory of one device: the 48-byte parameter block at 0..47 and
// the PEC table of 100 signed 16-bit words at 0x31..0xF8, with the speeds the block encodes.
#pragma once
#include <array>
#include <cstdint>

#include "protocol.h"

namespace vexa::sim {

namespace address {
inline constexpr int kTrackingWord = 0x00;     // 16-bit, low byte first
inline constexpr int kTrackingTenths = 0x02;
inline constexpr int kCorrectionPlus = 0x03;   // 16-bit: 625000 / speed
inline constexpr int kCorrectionMinus = 0x05;  // 16-bit: 625000 / speed
inline constexpr int kCentring = 0x07;         // 16-bit: 8 * 625000 / speed
inline constexpr int kFastSlewing = 0x09;      // 16-bit: 32 * 625000 / speed
inline constexpr int kAcceleration = 0x0B;     // 0..3
inline constexpr int kDirection = 0x0C;        // 1 = rotation reversed
inline constexpr int kTeethHigh = 0x1C;        // teeth, high byte first
inline constexpr int kTeethLow = 0x1D;
inline constexpr int kPecEnabled = 0x2F;       // 1 = controller's PEC playback on
inline constexpr int kPecTable = 0x31;         // 100 words, low byte first, up to 0xF8
}  // namespace address

inline constexpr int kPecWords = 100;
inline constexpr int kWormSteps = 25600;              // microsteps per worm turn
inline constexpr int kPecSlotSteps = kWormSteps / kPecWords;  // 256

class ParameterMemory {
public:
    // A working mount: 180 teeth, sidereal tracking for that resolution, correction speeds at
    // 1.5x and 0.5x sidereal, centring 1000 and fast slewing 20000 microsteps per second.
    ParameterMemory();

    uint8_t byte(int addr) const { return bytes_[static_cast<size_t>(addr & 0xFF)]; }
    void set_byte(int addr, uint8_t value) { bytes_[static_cast<size_t>(addr & 0xFF)] = value; }
    uint16_t word(int addr) const;  // low byte first
    void set_word(int addr, uint16_t value);
    // What command 'L' does: two bytes at addr and addr+1 (the second dropped past the end).
    void write_value(int addr, uint8_t low, uint8_t high);

    std::array<uint8_t, kBlockLength> block() const;
    void set_block(const std::array<uint8_t, kBlockLength>& block);

    int16_t pec_word(int index) const;
    void set_pec_word(int index, int16_t value);
    void erase_pec_table();

    // Speeds in microsteps per second (0 when the word is 0).
    double tracking_period(bool with_tenths) const;  // units of 1/625000 s; 0 = none
    double correction_plus_speed() const;
    double correction_minus_speed() const;
    double centring_speed() const;
    double fast_speed() const;
    double acceleration() const;  // microsteps per second squared
    bool direction_reversed() const { return byte(address::kDirection) == 1; }
    int teeth() const { return byte(address::kTeethHigh) * 256 + byte(address::kTeethLow); }
    bool pec_enabled() const { return byte(address::kPecEnabled) == 1; }

private:
    std::array<uint8_t, kMemorySize> bytes_{};
};

}  // namespace vexa::sim
