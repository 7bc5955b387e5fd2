// Wire constants of the VEXA II controller and the pure encode/decode helpers the simulated
// devices use: frame check and unfolding, rate periods and signed step counts.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace vexa::sim {

inline constexpr uint8_t kAddressBase = 0xE0;  // device 0 (RA); device 1 (DEC) is 0xE1
inline constexpr int kDeviceCount = 2;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;  // negative acknowledge: bad frame, unknown letter or request
inline constexpr uint8_t kStatusIdle = 0x01;
inline constexpr uint8_t kStatusMoving = 0x00;
inline constexpr uint8_t kCarriageReturn = 0x0D;

// Raw two-byte requests: address, then one of these codes.
inline constexpr uint8_t kRawStopSlewing = 0xF0;
inline constexpr uint8_t kRawEncoderByte0 = 0xF1;  // 0xF1..0xF4: encoder byte 0 (LSB) .. 3 (MSB)
inline constexpr uint8_t kRawEncoderByte3 = 0xF4;
inline constexpr uint8_t kRawStatus = 0xFF;
inline constexpr uint8_t kRawFirst = 0xF0;  // a second byte at or above this makes a raw request

inline constexpr int kFrameLength = 8;
inline constexpr int kBlockLength = 48;
inline constexpr int kMemorySize = 256;
inline constexpr double kStepClockHz = 625000.0;

// Firmware loader bytes.
inline constexpr uint8_t kLoaderHandshake = 0xF0;  // + device number
inline constexpr uint8_t kLoaderReady = 0xE5;      // the loader's answer to its handshake byte
inline constexpr uint8_t kLoaderRecord = 0xE3;
inline constexpr uint8_t kLoaderRecordAccepted = 0xE7;
inline constexpr uint8_t kLoaderDone = 0xE4;
inline constexpr uint8_t kLoaderEnd = 0xED;

// A frame that passed its checks, with the four parameter bytes unfolded to eight bits.
struct Frame {
    uint8_t address = 0;
    uint8_t letter = 0;
    std::array<uint8_t, 4> params{};
};

// Checks the checksum and the seven-bit folding of an eight-byte frame and unfolds it.
// Empty when the checksum is wrong, a parameter byte has bit 7 set or the flags exceed 15.
std::optional<Frame> DecodeFrame(const std::array<uint8_t, kFrameLength>& bytes);

// Builds a frame as the driver does (used by tests and tools).
std::array<uint8_t, kFrameLength> EncodeFrame(uint8_t address, uint8_t letter,
                                              const std::array<uint8_t, 4>& params);

// Step period (units of 1/625000 s) from the 'R' parameters: high, low, tenths. 0 means stopped.
double DecodePeriod(uint8_t high, uint8_t low, uint8_t tenths);
// The three period bytes for a reply, so that high*256 + low + tenths/10 is the period
// (integer part truncated, tenths rounded, carried into the integer part at 10).
std::array<uint8_t, 3> EncodePeriodForReply(double period);

// Signed step count of a 'p' command: sign in bit 7 of P1, 31-bit magnitude, MSB first.
int64_t DecodeStepCount(const std::array<uint8_t, 4>& params);
std::array<uint8_t, 4> EncodeStepCount(int64_t steps);

}  // namespace vexa::sim
