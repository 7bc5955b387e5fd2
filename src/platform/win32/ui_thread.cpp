#include <windows.h>

#include "platform/ui_thread.h"

namespace vexa::platform {

namespace {

class Win32MessagePump final : public MessagePump {
public:
    explicit Win32MessagePump(DWORD main) : main_(main ? main : GetCurrentThreadId()) {}
    bool on_main_thread() const override { return GetCurrentThreadId() == main_; }
    void process_pending() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Leave the quit request for the host's own loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    unsigned long current_thread_id() const override { return GetCurrentThreadId(); }

private:
    DWORD main_;
};

}  // namespace

std::unique_ptr<MessagePump> make_system_message_pump(unsigned long main_thread_id) {
    return std::make_unique<Win32MessagePump>(main_thread_id);
}

}  // namespace vexa::platform
