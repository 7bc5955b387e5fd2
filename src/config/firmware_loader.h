// The firmware loader's byte protocol, spoken straight on the line once a device has left its
// normal firmware (after command 'M', or at power-up), outside the framed protocol.
//
//   handshake   F0 + device                       -> E5, the loader's ready byte
//   data record E3 AH AL LL CS w0h w0l w1h w1l .. -> E7 E4 (E7 then anything else: refused)
//               AH AL: word address = byte offset / 2; LL: byte count; CS: sum of the LL data
//               bytes mod 256; each 16-bit word high byte first (the HEX file has it low first)
//   end         ED                                -> E4, the device restarts its firmware
//
// Words at 0x2000..0x20FF (the PIC's identification and configuration words) are never sent.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "config/intel_hex.h"

namespace vexa::config::loader {

inline constexpr uint8_t kHandshake = 0xF0;  // + device
inline constexpr uint8_t kReady = 0xE5;
inline constexpr uint8_t kRecord = 0xE3;
inline constexpr uint8_t kRecordAccepted = 0xE7;
inline constexpr uint8_t kDone = 0xE4;
inline constexpr uint8_t kEnd = 0xED;

inline constexpr uint16_t kFirstSkippedWord = 0x2000;
inline constexpr uint16_t kLastSkippedWord = 0x20FF;

inline uint8_t HandshakeByte(uint8_t device) { return static_cast<uint8_t>(kHandshake + device); }

// The word address of a data record: its byte address halved, rounded down. With no extended
// address other than 0 before it, that is its offset AAAA halved.
inline uint16_t WordAddress(const HexRecord& record) { return static_cast<uint16_t>(record.absolute / 2); }

inline bool IsSkipped(const HexRecord& record) {
    const uint16_t word = WordAddress(record);
    return word >= kFirstSkippedWord && word <= kLastSkippedWord;
}

// The packet of a data record (LL + 5 bytes); empty for a record that is not sent.
std::optional<std::vector<uint8_t>> DataPacket(const HexRecord& record);

}  // namespace vexa::config::loader
