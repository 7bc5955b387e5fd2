// Small Intel-HEX texts for the file check and the upload tests: a sound file and a table of
// damaged ones, each with the line at fault and the message the user reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::config::testing {

// One record line with its correct checksum, upper-case digits, no line end.
std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);

inline std::string EndLine() { return ":00000001FF"; }

// A small sound file: an extended-address record, two data records, a configuration word, the
// end record, CR LF line ends.
std::string SoundHexFile();

struct DamagedFile {
    const char* name;
    std::string text;
    int line;             // the line named by the message (0: the file as a whole)
    std::string message;  // exactly what the user reads
};

std::vector<DamagedFile> DamagedFiles();

}  // namespace vexa::config::testing
