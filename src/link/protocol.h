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

#include "frame/driver_state.h"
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
Reply Exchange(Link& link, platform::SerialPort* port, const Command& command, uint8_t reply_length,
               uint8_t axis);
// The same, returning only the reply text.
std::string SendCommand(Link& link, platform::SerialPort* port, const Command& command,
                        uint8_t reply_length, uint8_t axis);

// 1 idle, 0 moving, -1 silent after three attempts.
int DeviceReady(Link& link, platform::SerialPort* port, uint8_t axis);
// True when the device answered the stop request.
bool StopSlewing(Link& link, platform::SerialPort* port, uint8_t axis);
// Byte k of the axis encoder; raises after five silent attempts.
uint8_t ReadEncoder(Link& link, platform::SerialPort* port, uint8_t k, uint8_t axis);
// Both counts without a torn value: link/encoder_counts.h.

struct FirmwareVersion {
    uint8_t major = 0, minor = 0, third = 0;
};
// Parses "... V2.7.1"; raises on a text that is not a version.
FirmwareVersion ParseVersionText(const std::string& text);
// Opens the port, reads the device's version and closes the port on every path.
bool GetVersionAxes(DriverState& state, uint8_t port_number, uint8_t axis, uint8_t& major, uint8_t& minor,
                    uint8_t& third);
// Each number tested on its own: major >= 2, minor >= 7, third >= 1, on both axes.
bool VersionCompliant(uint8_t major0, uint8_t minor0, uint8_t third0, uint8_t major1, uint8_t minor1,
                      uint8_t third1);

}  // namespace vexa::link
