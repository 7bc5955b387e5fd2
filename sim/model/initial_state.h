// The simulator's initial state, read from a small text file of "key = value" lines:
//
//   # comment
//   device0.version = VEXAII V2.7.1      firmware version text answered to 'V'
//   device0.encoder = -1152000           encoder count
//   device0.parked = 1                   park flag (a parked RA device does not track)
//   device0.block = A6 2D 08 ...         the 48-byte parameter block, hexadecimal bytes
//   device0.byte.12 = 1                  one byte of parameter memory (address and value in
//   device0.word.0x31 = -25              decimal or 0x hexadecimal); a 16-bit word, low first
//   parked = 1                           same as device0.parked
//
// Keys apply in file order; device1 takes the same keys.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol.h"

namespace vexa::sim {

class Line;

struct InitialDeviceState {
    std::optional<std::string> version;
    std::optional<int32_t> encoder;
    std::optional<bool> parked;
    std::vector<std::pair<int, uint8_t>> memory_writes;  // address, value, in order
};

struct InitialState {
    std::array<InitialDeviceState, kDeviceCount> devices;
};

// Raises std::runtime_error naming the line for anything it cannot read.
InitialState ParseInitialState(std::string_view text);
InitialState LoadInitialState(const std::string& path);

// Writes the memory, then sets park flags, restarts the devices, and sets counts and versions.
void ApplyInitialState(Line& line, const InitialState& state);

}  // namespace vexa::sim
