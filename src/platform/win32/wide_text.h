// Shared by the Win32 implementations: UTF-8 text to and from the UTF-16 of the system calls,
// and one pass over the calling thread's pending window messages.
#pragma once
#include <string>
#include <string_view>

namespace vexa::platform::win32 {

// The text layer's conversions (frame/text.h) for the system's wchar_t: ill-formed input becomes
// U+FFFD, never passed through.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Dispatches the messages waiting for the calling thread without blocking; a quit request is
// left for the host's own loop.
void DispatchPendingMessages();

}  // namespace vexa::platform::win32
