#include "guarded_call.h"

#include <windows.h>

#include <csetjmp>

#include "utf8.h"

namespace host {

namespace {

constexpr DWORD kDriverExceptionCode = 0xE0564558u;

struct Frame {
    jmp_buf resume;
    DriverFailure failure;
    Frame* outer = nullptr;
};

thread_local Frame* t_frame = nullptr;

// First to see every exception: a driver failure during a guarded call resumes the host at the
// call's start, the way a host language's try/except would.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
    Frame* frame = t_frame;
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (frame == nullptr || record->ExceptionCode != kDriverExceptionCode) return EXCEPTION_CONTINUE_SEARCH;
    frame->failure.code = record->ExceptionCode;
    if (record->NumberParameters >= 2 && record->ExceptionInformation[0] != 0)
        frame->failure.message = utf8({reinterpret_cast<const wchar_t*>(record->ExceptionInformation[0]),
                                       static_cast<size_t>(record->ExceptionInformation[1])});
    longjmp(frame->resume, 1);
}

}  // namespace

std::optional<DriverFailure> guarded_call(void (*call)(void* context), void* context) {
    static const PVOID handler = AddVectoredExceptionHandler(1, on_exception);
    (void)handler;
    Frame frame;
    frame.outer = t_frame;
    t_frame = &frame;
    if (setjmp(frame.resume) == 0) {
        call(context);
        t_frame = frame.outer;
        return std::nullopt;
    }
    t_frame = frame.outer;
    return frame.failure;
}

}  // namespace host
