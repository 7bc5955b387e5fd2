/*
 * Implements the toolkit on Win32 for the thread that constructs it, which becomes the
 * user-interface thread. Construction registers three window classes named after this object and a
 * message-only window through which calls queued from other threads run: the queue posts
 * kRunCalls, and the window procedure drains it on the user-interface thread. process_pending and
 * wait_pending pump the thread's messages and then those queued calls.
 */
#include "ui/win32/toolkit.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "ui/win32/form_peer.h"
#include "ui/win32/timer_peer.h"
#include "ui/system_toolkit.h"

namespace vexa::ui::win32 {

namespace {

constexpr UINT kRunCalls = WM_APP + 1;

// The module (the driver DLL or a test program) that holds this code: window classes belong to it.
HINSTANCE this_module() {
    HMODULE module = nullptr;
    // The address of this function names the module; the unchanged reference count means no
    // FreeLibrary is owed later.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
    return module;
}

void register_class(HINSTANCE instance, const std::wstring& name, WNDPROC proc, bool dialog_background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = name.c_str();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    if (dialog_background) wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassExW(&wc);
}

// Class names unique to one toolkit, so that two toolkits (or a reloaded DLL) never share a
// class whose window procedure belongs to another instance.
std::wstring class_name(const wchar_t* kind, const void* owner) {
    // For example a kind of Form and an owner at address 4096 give VexaII.Form.4096.
    return std::wstring(L"VexaII.") + kind + L"." + std::to_wstring(reinterpret_cast<uintptr_t>(owner));
}

std::wstring filter_text(const std::vector<FileFilter>& filters) {
    std::wstring out;
    for (const auto& f : filters) {
        out += widen(f.description);
        out.push_back(L'\0');
        out += widen(f.pattern);
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

// IDCANCEL and any other value, including 0 when MessageBoxW fails, map to Cancel.
ModalResult from_id(int id) {
    switch (id) {
    case IDOK:
        return ModalResult::Ok;
    case IDYES:
        return ModalResult::Yes;
    case IDNO:
        return ModalResult::No;
    default:
        return ModalResult::Cancel;
    }
}

}  // namespace

// The thread handle, opened only for waiting, lets ui_thread_alive tell whether the user-interface
// thread has ended; the call queue gets a poster that wakes the call window and that liveness
// check.
Win32Toolkit::Win32Toolkit()
    : instance_(this_module()),
      ui_thread_(GetCurrentThreadId()),
      ui_thread_handle_(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId())),
      form_class_(class_name(L"Form", this)),
      timer_class_(class_name(L"Timer", this)),
      call_class_(class_name(L"Calls", this)),
      calls_([this] { PostMessageW(call_window_.get(), kRunCalls, 0, 0); }, [this] { return ui_thread_alive(); }) {
    // The common controls are initialised before any form can create one.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    register_class(instance_, form_class_, &FormPeerWin32::window_proc, true);
    register_class(instance_, timer_class_, &TimerPeerWin32::window_proc, false);
    register_class(instance_, call_class_, &Win32Toolkit::call_window_proc, false);
    // Created last, once its class exists; its creation parameter is this toolkit, which
    // call_window_proc stores.
    call_window_.reset(CreateWindowExW(0, call_class_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this));
}

Win32Toolkit::~Win32Toolkit() {
    // The queue is shut down first so nothing more is posted to the call window, which is
    // destroyed before the classes are unregistered, since a class with live windows cannot be
    // unregistered.
    calls_.shutdown();
    call_window_.reset();
    UnregisterClassW(call_class_.c_str(), instance_);
    UnregisterClassW(timer_class_.c_str(), instance_);
    UnregisterClassW(form_class_.c_str(), instance_);
    if (ui_thread_handle_ != nullptr) CloseHandle(ui_thread_handle_);
}

LRESULT CALLBACK Win32Toolkit::call_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (msg == kRunCalls) {
        // A message reaching the window before WM_NCCREATE stored the toolkit finds no toolkit and
        // runs nothing.
        if (auto* tk = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) tk->calls_.run_pending();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool Win32Toolkit::ui_thread_alive() const {
    // A handle OpenThread could not give counts as alive; otherwise a zero wait times out only
    // while the thread still runs.
    return ui_thread_handle_ == nullptr || WaitForSingleObject(ui_thread_handle_, 0) == WAIT_TIMEOUT;
}

std::unique_ptr<FormPeer> Win32Toolkit::create_form_peer(Form& form) { return std::make_unique<FormPeerWin32>(*this, form); }

std::unique_ptr<TimerPeer> Win32Toolkit::create_timer_peer(Timer& timer) { return std::make_unique<TimerPeerWin32>(*this, timer); }

ModalResult Win32Toolkit::message_box(const MessageRequest& request) {
    UINT flags = MB_SETFOREGROUND;
    switch (request.kind) {
    case MessageKind::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case MessageKind::Warning:
        flags |= MB_ICONWARNING;
        break;
    case MessageKind::Error:
        flags |= MB_ICONERROR;
        break;
    case MessageKind::Confirmation:
        flags |= MB_ICONQUESTION;
        break;
    }
    switch (request.buttons) {
    case MessageButtons::Ok:
        flags |= MB_OK;
        break;
    case MessageButtons::OkCancel:
        flags |= MB_OKCANCEL;
        break;
    case MessageButtons::YesNo:
        flags |= MB_YESNO;
        break;
    case MessageButtons::YesNoCancel:
        flags |= MB_YESNOCANCEL;
        break;
    }
    HWND owner = GetActiveWindow();
    // With no active window the box is task-modal, disabling the thread's top-level windows
    // instead of one owner.
    if (owner == nullptr) flags |= MB_TASKMODAL;
    const std::wstring text = widen(request.text);
    const std::wstring caption = widen(message_caption(request));
    return from_id(MessageBoxW(owner, text.c_str(), caption.c_str(), flags));
}

std::optional<std::string> Win32Toolkit::file_dialog(const FileRequest& request) {
    // The buffer is all zeros, so the initial name, cut to 32767 characters, stays terminated
    // without writing a null.
    std::vector<wchar_t> name(32768, L'\0');
    const std::wstring initial = widen(request.initial_file);
    initial.copy(name.data(), std::min(initial.size(), name.size() - 1));
    const std::wstring filter = filter_text(request.filters);
    const std::wstring title = widen(request.title);
    const std::wstring ext = widen(request.default_extension);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    BOOL ok = FALSE;
    if (request.kind == FileDialogKind::Open) {
        // A read-only request shows the read-only box checked; otherwise the box is hidden.
        ofn.Flags |= OFN_FILEMUSTEXIST | (request.read_only ? OFN_READONLY : OFN_HIDEREADONLY);
        ok = GetOpenFileNameW(&ofn);
    } else {
        ofn.Flags |= OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        ok = GetSaveFileNameW(&ofn);
    }
    if (!ok) return std::nullopt;
    return narrow(name.data());
}

void Win32Toolkit::process_pending() {
    platform::win32::DispatchPendingMessages();
    // Queued calls run only on the user-interface thread; on another thread they stay queued.
    if (on_ui_thread()) calls_.run_pending();
}

void Win32Toolkit::wait_pending(std::chrono::milliseconds timeout) {
    // Clamped so a negative timeout polls and no timeout becomes the infinite wait: -5 ms gives 0,
    // an hour stays 3600000 ms.
    const auto ms = static_cast<DWORD>(std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1));
    // MWMO_INPUTAVAILABLE also returns at once for input already in the queue but seen before.
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    process_pending();
}

bool Win32Toolkit::run_on_ui_thread(std::function<void()> call, std::stop_token stop) {
    if (on_ui_thread()) {
        call();
        return true;
    }
    return calls_.call(std::move(call), std::move(stop));
}

Rect Win32Toolkit::work_area() const {
    // The 1024 by 768 starting value stays if the system fills nothing in; right and bottom are
    // turned into width and height.
    RECT r{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

HFONT Win32Toolkit::font(int height, bool bold) {
    // One font per height and weight, created on first use and kept until the toolkit is
    // destroyed; callers must not delete the handle.
    const auto key = std::make_pair(height, bold);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        GdiObject<HFONT> f(CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
        it = fonts_.emplace(key, std::move(f)).first;
    }
    return it->second.get();
}

void Win32Toolkit::report_handler_error(const std::exception& e) {
    message_box(MessageRequest{e.what(), {}, MessageKind::Error, MessageButtons::Ok});
}

void Win32Toolkit::report_unknown_handler_error() {
    message_box(MessageRequest{"Erreur inattendue", {}, MessageKind::Error, MessageButtons::Ok});
}

}  // namespace vexa::ui::win32

namespace vexa::ui {

// The toolkit binds to the calling thread as its user-interface thread.
std::unique_ptr<Toolkit> make_system_toolkit(const platform::Clock&) { return std::make_unique<win32::Win32Toolkit>(); }

}  // namespace vexa::ui
