// The Win32 backend of the form toolkit: real windows built with CreateWindowEx and the common
// controls, on the thread that creates the toolkit (the host's user-interface thread).
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "ui/win32/win32.h"
#include "ui/call_queue.h"
#include "ui/toolkit.h"

namespace vexa::ui::win32 {

class Win32Toolkit final : public Toolkit {
public:
    Win32Toolkit();
    ~Win32Toolkit() override;
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;

    std::unique_ptr<FormPeer> create_form_peer(Form& form) override;
    std::unique_ptr<TimerPeer> create_timer_peer(Timer& timer) override;
    ModalResult message_box(const MessageRequest& request) override;
    using Toolkit::message_box;
    std::optional<std::string> file_dialog(const FileRequest& request) override;
    void process_pending() override;
    void wait_pending(std::chrono::milliseconds timeout) override;
    bool on_ui_thread() const override { return GetCurrentThreadId() == ui_thread_; }
    bool run_on_ui_thread(std::function<void()> call, std::stop_token stop = {}) override;
    Rect work_area() const override;

    HINSTANCE instance() const { return instance_; }
    const std::wstring& form_class() const { return form_class_; }
    const std::wstring& timer_class() const { return timer_class_; }
    // The shared text font of that height (pixels) and weight; owned by the toolkit.
    HFONT font(int height, bool bold);
    // Shows the message of an error that a handler let escape, as the user-interface thread's
    // last resort (an exception must not cross the system's window procedures).
    void report_handler_error(const std::exception& e);
    void report_unknown_handler_error();

private:
    static LRESULT CALLBACK call_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    bool ui_thread_alive() const;

    HINSTANCE instance_;
    DWORD ui_thread_;
    HANDLE ui_thread_handle_;
    std::wstring form_class_;
    std::wstring timer_class_;
    std::wstring call_class_;
    OwnedWindow call_window_;
    CallQueue calls_;
    std::map<std::pair<int, bool>, GdiObject<HFONT>> fonts_;
};

}  // namespace vexa::ui::win32
