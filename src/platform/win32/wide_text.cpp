/*
 * Converts UTF-8 to and from wchar_t text through the text layer's UTF-16 routines, and drains the
 * thread's message queue.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include "base/text.h"

namespace vexa::platform::win32 {

std::wstring widen(std::string_view utf8) {
    const std::u16string units = text::utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) { return text::utf16_to_utf8(std::u16string(utf16.begin(), utf16.end())); }

void DispatchPendingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Reposts the removed quit so the host's loop still sees it, and stops draining.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace vexa::platform::win32
