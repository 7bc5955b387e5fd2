// The controller's byte-level protocol. Two devices share the line, one per axis, at
// DeviceBaseAddress + axis (0xE0 right ascension, 0xE1 declination).
//
// Every wire value below is defined once, here; code elsewhere names it.
//
// Raw requests: two bytes (address, code), one byte back.
//   address FF        status: 1 idle, anything else moving
//   address F0        stop slewing: any byte back
//   address F1+k      encoder byte k (0 least significant .. 3 most significant)
// Frames: eight bytes, answered by a status byte (6 = acknowledge) and N data bytes.
//   0 address | 1 letter | 2..5 P1..P4 with bit 7 cleared | 6 flags: 8,4,2,1 for the cleared
//   bits of P1..P4 | 7 checksum: sum of bytes 0..6 mod 256, AND 0x7F
// Rates travel as a step period X = 625000 / f: high, low (whole part of |X|), tenths, direction;
// the controller runs the period high * 256 + low + tenths / 10.
// Step counts travel as sign (bit 7 of P1) and 31-bit magnitude, most significant first.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include <optional>

#include "link/link.h"

namespace vexa::link {

// The first axis device's address when the base is not configured; the declination device
// answers at the next one.
inline constexpr uint8_t kDefaultDeviceAddress = 0xE0;
// Raw request codes.
inline constexpr uint8_t kStatusRequest = 0xFF;
inline constexpr uint8_t kStopRequest = 0xF0;
inline constexpr uint8_t kEncoderRequest = 0xF1;  // + k for byte k
// The status byte of an accepted frame.
inline constexpr uint8_t kAcknowledge = 6;
// The controller's step clock: a step period X stands for the frequency kStepClockHz / X.
inline constexpr double kStepClockHz = 625000.0;
// Steps per turn of a worm: the PEC counter runs 0 .. kPecCounterModulus - 1 over one turn of the
// RA worm, and an axis turn is the wheel's teeth times this.
inline constexpr int32_t kPecCounterModulus = 25600;

// The letters of the command catalogue.
namespace cmd {
inline constexpr uint8_t Version = 'V';          // N = 13, or 80 (text ends at CR)
inline constexpr uint8_t ReadParameters = 'K';   // N = 48: the parameter block
inline constexpr uint8_t WriteParameter = 'L';   // P1 address, P2 low, P3 high
inline constexpr uint8_t ReadParameterByte = 'J';  // P1 address, N = 1
inline constexpr uint8_t Loader = 'M';           // into the firmware loader
inline constexpr uint8_t ReadStatus = 'r';       // N = 10: rate, PEC, park flag
inline constexpr uint8_t SetRate = 'R';          // rate encoding
inline constexpr uint8_t HaltAlpha = 'P';
inline constexpr uint8_t MoveSteps = 'p';        // step-count encoding
inline constexpr uint8_t GroupA0 = 'X', GroupA1 = 'G', GroupA2 = 'D';
inline constexpr uint8_t GroupB0 = 'W', GroupB1 = 'F', GroupB2 = 'Q';
inline constexpr uint8_t EndMove = 'S';
inline constexpr uint8_t OwnTrackingRate = 'N';
inline constexpr uint8_t ErasePec = 'e';
inline constexpr uint8_t RecordPec = 'E';
}  // namespace cmd

// A command: the letter and its four parameter bytes.
struct Command {
    uint8_t letter = 0;
    std::array<uint8_t, 4> p{};
};

using FrameBytes = std::array<uint8_t, 8>;
FrameBytes BuildFrame(uint8_t address, const Command& command);

// Rate encoding of a step frequency (steps per second).
std::array<uint8_t, 4> EncodeRate(double frequency);
// The period read back from high, low and tenths: high * 256 + low + tenths / 10.
double DecodeRatePeriod(uint8_t high, uint8_t low, uint8_t tenths);
// Step-count encoding of a signed count.
std::array<uint8_t, 4> EncodeSteps(int32_t steps);

// A reply decoded: `text` is what SendCommand returns (the data bytes when acknowledged, else
// the decimal text of the status byte); `complete` when acknowledged and all N data bytes came.
struct Reply {
    std::string text;
    bool acknowledged = false;
    bool complete = false;
    bool answered = false;  // at least the status byte came
};
Reply DecodeReply(const uint8_t* receive, uint32_t read, uint8_t reply_length);

// One frame on the line, its reply decoded.
Reply Exchange(Link& link, const Command& command, uint8_t reply_length,
               uint8_t axis);
// The same, returning only the reply text.
std::string SendCommand(Link& link, const Command& command,
                        uint8_t reply_length, uint8_t axis);

// One status request: the byte the device answered (1 idle, anything else moving), if any.
std::optional<uint8_t> ReadDeviceStatus(Link& link, uint8_t axis);
// 1 idle, 0 moving, -1 silent after three attempts.
int DeviceReady(Link& link, uint8_t axis);
// True when the device answered the stop request.
bool StopSlewing(Link& link, uint8_t axis);
// Byte k of the axis encoder; raises after five silent attempts.
uint8_t ReadEncoder(Link& link, uint8_t k, uint8_t axis);
// Both counts without a torn value: link/encoder_counts.h.

// The reading requests, each with its reply decoded.
//
// 'V': the version text. The short form (13 bytes) is what the connection parses; the long form
// (80 bytes) runs to a carriage return.
inline constexpr uint8_t kVersionShortLength = 13;
inline constexpr uint8_t kVersionLongLength = 80;
struct VersionReply {
    Reply reply;       // as received
    std::string text;  // acknowledged: the text up to its carriage return or zero padding; else empty
};
VersionReply ReadVersion(Link& link, uint8_t axis, uint8_t length = kVersionShortLength);

// 'r': the device's status, ten bytes.
inline constexpr uint8_t kStatusLength = 10;
struct ControllerStatus {
    uint8_t rate_high = 0, rate_low = 0, rate_tenths = 0;  // the running step period
    uint8_t pec_index = 0;                                 // worm slot 0..99
    uint16_t pec_counter = 0;                              // encoder count modulo kPecCounterModulus
    uint16_t next_correction = 0;                          // in halves of the step count
    uint8_t byte9 = 0;                                     // low nibble: the PEC state
    uint8_t park = 0;                                      // 1 parked
    // Microsteps per second of the running rate; none when the period is zero (standing).
    std::optional<double> rate() const;
    int pec_state() const { return byte9 & 0x0F; }
    bool operator==(const ControllerStatus&) const = default;
};
struct StatusReply {
    Reply reply;                            // as received
    std::optional<ControllerStatus> status; // only when complete
};
StatusReply ReadStatus(Link& link, uint8_t axis);

// 'K': the device's 48-byte parameter block.
inline constexpr uint8_t kParameterBlockBytes = 48;
using ParameterBytes = std::array<uint8_t, kParameterBlockBytes>;
struct ParameterBlockReply {
    Reply reply;                         // as received
    std::optional<ParameterBytes> block; // only when complete
};
ParameterBlockReply ReadParameterBlock(Link& link, uint8_t axis);

// 'J': one byte of the device's parameter memory.
struct ParameterByteReply {
    Reply reply;                  // as received
    std::optional<uint8_t> value; // only when complete
};
ParameterByteReply ReadParameterByte(Link& link, uint8_t address, uint8_t axis);

struct FirmwareVersion {
    uint8_t major = 0, minor = 0, third = 0;
    // Ordered as a triple: major first, then minor, then the third number.
    auto operator<=>(const FirmwareVersion&) const = default;
};
// The oldest firmware the driver works with; every newer one is accepted.
inline constexpr FirmwareVersion kMinimumFirmware{2, 7, 1};
// The rule as the user reads it.
inline constexpr const char* kFirmwareRule = "VEXA II 2.7.1 ou plus récent";
// Parses "... V2.7.1"; raises on a text that is not a version.
FirmwareVersion ParseVersionText(const std::string& text);
// Opens the port on a short-lived link beside `connection` (its opener and settings), reads the
// device's version and closes the port on every path.
bool GetVersionAxes(Link& connection, uint8_t port_number, uint8_t axis, uint8_t& major, uint8_t& minor,
                    uint8_t& third);
// At least kMinimumFirmware, compared as an ordered triple (2.8.0 and 3.0.1 are newer than 2.7.1).
bool VersionCompliant(const FirmwareVersion& v);
// Both axes compliant.
bool VersionCompliant(uint8_t major0, uint8_t minor0, uint8_t third0, uint8_t major1, uint8_t minor1,
                      uint8_t third1);

}  // namespace vexa::link
