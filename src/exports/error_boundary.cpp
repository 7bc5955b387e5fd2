#include "exports/error_boundary.h"

#include <windows.h>

#include "base/text.h"

namespace vexa::exports {

void raise_driver_exception(const std::string& message) {
    thread_local std::u16string text;
    text = text::utf8_to_utf16(message);
    const ULONG_PTR args[kDriverExceptionArgs] = {reinterpret_cast<ULONG_PTR>(text.c_str()),
                                                  static_cast<ULONG_PTR>(text.size())};
    RaiseException(kDriverExceptionCode, EXCEPTION_NONCONTINUABLE, kDriverExceptionArgs, args);
    // A non-continuable exception never returns here; if a handler tries, the system raises
    // another exception instead.
    TerminateProcess(GetCurrentProcess(), kDriverExceptionCode);
    for (;;) {
    }
}

}  // namespace vexa::exports
