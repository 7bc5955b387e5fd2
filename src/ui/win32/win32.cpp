/*
 * Sizes the buffer from the reported length plus the terminator and keeps only the characters
 * actually copied; a failed read gives an empty string.
 */
#include "ui/win32/win32.h"

#include <vector>

namespace vexa::ui::win32 {

std::wstring window_text(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    std::vector<wchar_t> buf(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, buf.data(), n + 1);
    return std::wstring(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

}  // namespace vexa::ui::win32
