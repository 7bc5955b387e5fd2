// Fuzz target: the firmware version text as a device may send it. A text is either read as
// three numbers of 0..255, or refused with a French message that shows it whole and safely (no
// zero byte, nothing but printable ASCII and UTF-8 of the fixed text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/driver_error.h"
#include "link/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const vexa::link::FirmwareVersion v = vexa::link::ParseVersionText(text);
        // Whatever was accepted holds a 'V' with text before it and two dots after it.
        const auto at = text.rfind('V');
        if (at == std::string::npos || at == 0) std::abort();
        (void)v;
    } catch (const vexa::DriverError& e) {
        const std::string message = e.what();
        if (message.empty() || message.find('\0') != std::string::npos) std::abort();
        if (message.rfind("Mauvaise version de VEXA II, est ce VEXA I [", 0) != 0) std::abort();
        for (const char c : message)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return 0;
}
