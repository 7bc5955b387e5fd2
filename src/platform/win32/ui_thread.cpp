/*
 * Provides the Win32 MessagePump: it records which thread counts as main and dispatches pending
 * messages through the shared non-blocking helper.
 */
#include <windows.h>

#include "platform/ui_thread.h"
#include "platform/win32/wide_text.h"

namespace vexa::platform {

namespace {

class Win32MessagePump final : public MessagePump {
public:
    // An id of zero makes the constructing thread the main one.
    explicit Win32MessagePump(DWORD main) : main_(main ? main : GetCurrentThreadId()) {}
    bool on_main_thread() const override { return GetCurrentThreadId() == main_; }
    void process_pending() override { win32::DispatchPendingMessages(); }
    unsigned long current_thread_id() const override { return GetCurrentThreadId(); }

private:
    DWORD main_;
};

}  // namespace

std::unique_ptr<MessagePump> make_system_message_pump(unsigned long main_thread_id) {
    return std::make_unique<Win32MessagePump>(main_thread_id);
}

}  // namespace vexa::platform
