/*
 * Dispatches every queued message, then sleeps until new input or the deadline, and repeats until
 * the tick count reaches the end, so it returns no earlier than asked.
 */
#include "message_loop.h"

#include <windows.h>

namespace host {

void run_message_loop_for(unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

}  // namespace host
