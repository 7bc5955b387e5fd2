// The controller's own periodic-error table: 100 words at parameter addresses 0x31 to 0xF8 of the
// right-ascension device, low byte first, and the PEC file that keeps it: an initialisation file
// with section "PEC" and keys "BASE_1" to "BASE_100", each a decimal 16-bit value.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "state/driver_state.h"

namespace vexa::windows {

inline constexpr int kPecWords = 100;
inline constexpr uint8_t kPecFirstAddress = 0x31;
using PecTable = std::array<uint16_t, kPecWords>;

// Parameter address of the low byte of word i (1 to 100).
constexpr uint8_t PecWordAddress(int i) { return static_cast<uint8_t>(kPecFirstAddress + 2 * (i - 1)); }

// The moment a transfer began: a close or a stop after it (they interrupt every wait) ends the
// transfer with an error before it touches the port again.
struct TransferStart {
    uint32_t interrupts = 0;
};
TransferStart BeginTransfer(const DriverState& state);

// Reads the whole table from the controller on the connection's port. Each byte is read once the
// RA axis is idle (a bounded wait that keeps the windows alive) and must come back acknowledged,
// within three attempts; otherwise raises DriverError naming the word, and nothing is returned.
PecTable ReadControllerPecTable(DriverState& state, const TransferStart& start, const char* tag);
// Writes the whole table, word by word once the RA axis is idle, each write acknowledged within
// three attempts; raises DriverError naming the word that failed (the words before it are written).
void WriteControllerPecTable(DriverState& state, const TransferStart& start, const PecTable& table, const char* tag);

// Writes the table into the file in one replacement (temporary file, then renamed), keeping the
// file's other sections; raises DriverError when the file cannot be written (it is then unchanged).
void SavePecFile(const std::string& path, const PecTable& table);
// Reads a PEC file. Refuses, with a DriverError naming the file or the key, a file without
// section "PEC" and a value that is not a whole number from -32768 to 65535 (a 16-bit word, signed
// or not); a missing key reads as 0.
PecTable LoadPecFile(const std::string& path);

}  // namespace vexa::windows
