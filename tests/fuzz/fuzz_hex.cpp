// Fuzz target: a firmware file's text. The check either accepts it, and then every record it
// keeps can be sent as the loader expects (whole 16-bit words below 64 KiB, ending with the end
// record), or refuses it with a French message naming a line of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const vexa::config::HexImage image = vexa::config::ParseIntelHex(text);
        if (image.records.empty() || image.records.back().type != vexa::config::HexRecordType::EndOfFile) std::abort();
        int previous_line = 0;
        for (const vexa::config::HexRecord& r : image.records) {
            if (r.line <= previous_line || r.line > image.total_lines) std::abort();
            previous_line = r.line;
            if (r.type != vexa::config::HexRecordType::Data) continue;
            if (r.data.size() % 2 != 0 || r.absolute + r.data.size() > 0x10000u) std::abort();
        }
    } catch (const vexa::config::HexFileError& e) {
        const std::string message = e.what();
        if (message.empty() || message.find('\0') != std::string::npos) std::abort();
        if (e.line() < 0) std::abort();
    }
    return 0;
}
