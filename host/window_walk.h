// Reading the windows of the process as a person looks at them: a window's text and class, and
// the child windows of a window.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace host {

inline std::wstring text_of(HWND h) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(h, buffer, 1024);
    return buffer;
}

inline std::wstring class_of(HWND h) {
    wchar_t buffer[256] = {};
    GetClassNameW(h, buffer, 256);
    return buffer;
}

inline BOOL CALLBACK collect_window(HWND h, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
}

inline std::vector<HWND> children(HWND parent) {
    std::vector<HWND> list;
    EnumChildWindows(parent, collect_window, reinterpret_cast<LPARAM>(&list));
    return list;
}

}  // namespace host
