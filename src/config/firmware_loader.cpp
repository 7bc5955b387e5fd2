/*
 * Builds the loader's packet for one sendable data record: E3, the word address high byte first,
 * the count, the low byte of the data sum, then the data with each byte pair swapped.
 */
#include "config/firmware_loader.h"

namespace vexa::config::loader {

std::optional<std::vector<uint8_t>> DataPacket(const HexRecord& record) {
    if (record.type != HexRecordType::Data || IsSkipped(record)) return std::nullopt;
    const uint16_t word = WordAddress(record);
    const auto count = static_cast<uint8_t>(record.data.size());
    unsigned sum = 0;
    for (uint8_t b : record.data) sum += b;
    std::vector<uint8_t> packet{kRecord, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF), count,
                                static_cast<uint8_t>(sum & 0xFF)};
    packet.reserve(5 + record.data.size());
    // Each pair goes out swapped, so data 12 34 56 78 is sent as 34 12 78 56.
    for (std::size_t k = 0; k + 1 < record.data.size(); k += 2) {
        packet.push_back(record.data[k + 1]);
        packet.push_back(record.data[k]);
    }
    return packet;
}

}  // namespace vexa::config::loader
