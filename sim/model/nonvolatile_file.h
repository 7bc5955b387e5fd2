// The devices' parameter blocks kept in a file, as a controller keeps them in its non-volatile
// memory across a power cycle: loaded at start when the file exists, written again each time a
// block changes. The file holds "device0.block = ..." and "device1.block = ..." lines of the
// initial-state format, so it can also be given as a state file.
#pragma once
#include <array>
#include <string>

#include "protocol.h"

namespace vexa::sim {

class Line;

class NonVolatileFile {
public:
    explicit NonVolatileFile(std::string path) : path_(std::move(path)) {}

    // Applies the file to the line when it exists; raises std::runtime_error for a bad file.
    void load_into(Line& line);
    // Writes both blocks when they differ from what the file holds (through a temporary file
    // renamed over it, so a stop in the middle never leaves half a file). True when written.
    bool save_if_changed(Line& line);

private:
    std::string path_;
    std::array<std::array<uint8_t, kBlockLength>, kDeviceCount> saved_{};
    bool known_ = false;
};

// "device0.block = A6 2D ..." and the same for device 1, one line each.
std::string FormatParameterBlocks(const std::array<std::array<uint8_t, kBlockLength>, kDeviceCount>& blocks);

}  // namespace vexa::sim
