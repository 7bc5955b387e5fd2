// The UTF-16 texts of the system and the driver as the UTF-8 of the transcript, and back, converted
// by the driver's text layer (ill-formed text becomes U+FFFD).
#pragma once
#include <string>
#include <string_view>

#include "base/text.h"

namespace host {

inline std::string utf8(std::wstring_view text) { return vexa::text::utf16_to_utf8(std::u16string(text.begin(), text.end())); }

inline std::wstring wide(std::string_view text) {
    const std::u16string u = vexa::text::utf8_to_utf16(text);
    return std::wstring(u.begin(), u.end());
}

}  // namespace host
