/*
 * Keeps the devices' parameter blocks in a file between runs. load_into applies the file to the
 * line when it exists and records what the line then holds in saved_. save_if_changed compares the
 * line's current blocks with that record and rewrites the file only on a difference. Without an
 * earlier load_into, known_ is false, so the first save_if_changed always writes.
 */
#include "nonvolatile_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "initial_state.h"
#include "line.h"
#include "transcript.h"

namespace vexa::sim {

namespace {

using Blocks = std::array<std::array<uint8_t, kBlockLength>, kDeviceCount>;

// Copies each device's block out through Line::with_device, giving a snapshot that can be compared
// by value.
Blocks blocks_of(Line& line) {
    Blocks out{};
    for (int d = 0; d < kDeviceCount; ++d)
        out[static_cast<size_t>(d)] = line.with_device(d, [](Device& device) { return device.memory().block(); });
    return out;
}

}  // namespace

std::string FormatParameterBlocks(const Blocks& blocks) {
    std::string text;
    for (size_t d = 0; d < blocks.size(); ++d)
        text += "device" + std::to_string(d) + ".block = " +
                HexBytes(std::vector<uint8_t>(blocks[d].begin(), blocks[d].end())) + "\n";
    return text;
}

void NonVolatileFile::load_into(Line& line) {
    if (std::filesystem::exists(path_)) ApplyInitialState(line, LoadInitialState(path_));
    // The snapshot is taken after the file is applied, so a line left unchanged after start causes
    // no write.
    saved_ = blocks_of(line);
    // known_ only records whether a file existed; when none did, the next save writes even if the
    // blocks equal the defaults.
    known_ = std::filesystem::exists(path_);
}

bool NonVolatileFile::save_if_changed(Line& line) {
    const Blocks now = blocks_of(line);
    if (known_ && now == saved_) return false;
    // The data goes to path_ plus ".tmp" and is then renamed over path_; if writing throws, saved_
    // and known_ stay as they were, so the next call tries again.
    const std::string temporary = path_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << FormatParameterBlocks(now);
        if (!out.flush()) throw std::runtime_error("cannot write the non-volatile memory file " + temporary);
    }
    std::filesystem::rename(temporary, path_);
    saved_ = now;
    known_ = true;
    return true;
}

}  // namespace vexa::sim
