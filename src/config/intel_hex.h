// Intel-HEX firmware files, read and checked whole before anything is sent to a device.
//
// A line is ":" LL AAAA TT DD... CC in hexadecimal digit pairs: LL data bytes at the 16-bit
// offset AAAA, record type TT, the data, and the line checksum CC (the two's complement of the
// sum of every other byte of the line). The check refuses the whole file at the first line that
// does not follow this shape, so that a damaged file never reaches a device's loader.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/driver_error.h"

namespace vexa::config {

enum class HexRecordType : uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

// One record line of the file.
struct HexRecord {
    int line = 0;  // 1-based line number in the file
    HexRecordType type = HexRecordType::Data;
    uint16_t address = 0;  // AAAA, a byte offset
    // Byte address of the data: AAAA plus the base set by the extended-address records before
    // it (always below 64 KiB in a file that passed the check).
    uint32_t absolute = 0;
    std::vector<uint8_t> data;
};

// A file that passed the check: its records up to and including the end record.
struct HexImage {
    std::vector<HexRecord> records;
    int total_lines = 0;  // every line of the file, the blank ones after the end record included
};

// A file refused by the check: the message names the line and the reason.
class HexFileError : public DriverError {
public:
    HexFileError(int line, const std::string& message) : DriverError(message), line_(line) {}
    // The line at fault; 0 when the fault is the file itself (unreadable, too large).
    int line() const { return line_; }

private:
    int line_;
};

// Largest file read: a few hundred kilobytes hold the biggest image the loader can address.
inline constexpr std::size_t kMaxHexFileBytes = 4u * 1024u * 1024u;

// Checks the text of a whole file. Every line must start with ":", carry an even number of
// hexadecimal digits, a byte count matching its length, a correct checksum and a known record
// type; addresses must stay within the 64 KiB the loader addresses; data records hold whole
// 16-bit words; an end record must come, followed by nothing but blank lines. Lines may end in
// CR LF or LF; trailing spaces are ignored. Raises HexFileError on the first fault.
HexImage ParseIntelHex(std::string_view text);

// Reads and checks a file; a file that cannot be opened or is too large raises HexFileError too.
HexImage ReadIntelHexFile(const std::string& path);

}  // namespace vexa::config
