// A window timer: a message-only window of the creating thread receives WM_TIMER.
#pragma once
#include <windows.h>

#include "ui/win32/win32.h"
#include "ui/timer.h"

namespace vexa::ui::win32 {

class Win32Toolkit;

class TimerPeerWin32 final : public TimerPeer {
public:
    TimerPeerWin32(Win32Toolkit& toolkit, Timer& timer);
    ~TimerPeerWin32() override;
    TimerPeerWin32(const TimerPeerWin32&) = delete;
    TimerPeerWin32& operator=(const TimerPeerWin32&) = delete;

    void update() override;
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    void apply();

    Win32Toolkit& toolkit_;
    Timer& timer_;
    DWORD thread_;
    OwnedWindow window_;
};

}  // namespace vexa::ui::win32
