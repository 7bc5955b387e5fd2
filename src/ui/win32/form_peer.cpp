/*
 * Builds the native form window and, through `make_control_peer`, one peer per model control,
 * creating a peer's windows only once every tab page around its control has been opened. Each
 * child window gets a new dialog id that `targets_` maps to its peer and item, and this map is how
 * the window procedure routes command, notify, draw and colour messages to peers. Model changes
 * arrive through `update_form` and `update_control`. User actions run through `user_action`, which
 * reports handler errors and, on `UserActionError`, pushes the model back into all windows.
 * `run_modal` disables the thread's other windows and pumps messages until the form has a modal
 * result.
 */
#include "ui/win32/form_peer.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "ui/win32/toolkit.h"

namespace vexa::ui::win32 {

namespace {

// The window property that names a control's windows, so that tools and tests find them:
// "vexa:" + the control's name.
std::wstring control_property(const Control& c) { return L"vexa:" + widen(c.name()); }

// A child window's id travels in the menu parameter of `CreateWindowExW`, so the id is cast
// through `INT_PTR` to `HMENU`.
HMENU as_menu(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

COLORREF ref(Color c) { return RGB(c.r, c.g, c.b); }

// What `run_modal` passes to the enumeration callback through its `LPARAM`: the form window to
// spare and the list that collects each window it disabled.
struct DisableContext {
    HWND keep;
    std::vector<HWND>* disabled;
};

// Only windows that are visible and enabled are disabled and recorded, so `ReEnable` later turns
// back on just those and leaves hidden or already disabled windows as they were. Returning TRUE
// keeps the enumeration going over all of the thread's windows.
BOOL CALLBACK disable_window(HWND hwnd, LPARAM lp) {
    auto* ctx = reinterpret_cast<DisableContext*>(lp);
    if (hwnd != ctx->keep && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        ctx->disabled->push_back(hwnd);
    }
    return TRUE;
}

// Re-enables, when the modal loop ends on any path, the windows it disabled.
class ReEnable {
public:
    explicit ReEnable(std::vector<HWND> windows) : windows_(std::move(windows)) {}
    ReEnable(const ReEnable&) = delete;
    ReEnable& operator=(const ReEnable&) = delete;
    // A window destroyed during the modal loop fails `IsWindow` and is skipped.
    ~ReEnable() {
        for (HWND h : windows_) {
            if (IsWindow(h)) EnableWindow(h, TRUE);
        }
    }

private:
    std::vector<HWND> windows_;
};

}  // namespace

// The window procedure receives `this` through the creation parameters and sets `hwnd_` at
// `WM_NCCREATE`, so `hwnd_` is usable as soon as `CreateWindowExW` returns. Without an owner
// handle in the model, the active window becomes the owner.
FormPeerWin32::FormPeerWin32(Win32Toolkit& toolkit, Form& form) : toolkit_(toolkit), form_(form) {
    const Rect r = outer_rect(form.designed_origin());
    HWND owner = form.owner_handle() != 0 ? reinterpret_cast<HWND>(form.owner_handle()) : GetActiveWindow();
    const std::wstring caption = widen(form.caption());
    window_.reset(CreateWindowExW(ex_style(), toolkit.form_class().c_str(), caption.c_str(), style(), r.left, r.top, r.width, r.height, owner,
                                  nullptr, toolkit.instance(), this));
    if (window_.get() == nullptr) throw std::runtime_error("Impossible de créer la fenêtre " + form.name());
    // Without hints there is no tooltip window, and `set_tooltip` then does nothing.
    if (form.show_hints()) {
        tooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, toolkit.instance(), nullptr));
    }
    try {
        create_controls();
    } catch (...) {
        // The windows go with the members; their last messages must not reach a peer that
        // was never built.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        throw;
    }
}

// Each id in `targets_` is looked up with `GetDlgItem`, and the name property is removed from any
// window still present before the windows are destroyed.
FormPeerWin32::~FormPeerWin32() {
    // Messages sent while the windows are destroyed no longer reach this peer.
    if (hwnd_ != nullptr) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    for (const auto& [id, target] : targets_) {
        if (HWND h = hwnd_ != nullptr ? GetDlgItem(hwnd_, id) : nullptr) RemovePropW(h, control_property(target.peer->control()).c_str());
    }
    tooltip_.reset();
    window_.reset();
}

// The form paints its background under every control (no WS_CLIPCHILDREN): group boxes
// and radio groups only draw their frame, their inside is the form's.
DWORD FormPeerWin32::style() const {
    // Dialog and tool windows are captioned popups, Single has no sizing border, Sizeable gets the
    // full overlapped frame, and None is a bare popup.
    switch (form_.border_style()) {
    case BorderStyle::Dialog:
    case BorderStyle::ToolWindow:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU;
    case BorderStyle::Single:
        return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    case BorderStyle::Sizeable:
        return WS_OVERLAPPEDWINDOW;
    case BorderStyle::None:
        return WS_POPUP;
    }
    // Reached only for a value outside the enumerators; it falls back to the dialog style.
    return WS_POPUP | WS_CAPTION | WS_SYSMENU;
}

DWORD FormPeerWin32::ex_style() const {
    DWORD ex = WS_EX_CONTROLPARENT;
    if (form_.border_style() == BorderStyle::Dialog) ex |= WS_EX_DLGMODALFRAME;
    if (form_.border_style() == BorderStyle::ToolWindow) ex |= WS_EX_TOOLWINDOW;
    if (form_.stay_on_top()) ex |= WS_EX_TOPMOST;
    return ex;
}

// Grows the model's client size by the frame of the current styles. With ScreenCenter, a window
// 316 wide in a work area starting at 0 and 1920 wide gets left (1920 - 316) / 2 = 802, and the
// origin argument is ignored.
Rect FormPeerWin32::outer_rect(Point origin) const {
    RECT rc{0, 0, form_.client_size().width, form_.client_size().height};
    AdjustWindowRectEx(&rc, style(), FALSE, ex_style());
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    if (form_.position() == FormPosition::ScreenCenter) {
        const Rect area = toolkit_.work_area();
        return {area.left + (area.width - w) / 2, area.top + (area.height - h) / 2, w, h};
    }
    // `update_form` passes an empty origin, but it moves with `SWP_NOMOVE`, so only the size
    // counts there.
    return {origin.x, origin.y, w, h};
}

// Ids come from `next_id_` and are never reused. The target is registered before the window exists
// and is erased again if creation fails, so no entry outlives a failed window.
HWND FormPeerWin32::create_child(ControlPeer& peer, const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex_style, Rect r,
                                 int item) {
    const int id = next_id_++;
    targets_[id] = Target{&peer, item};
    // Created hidden: moving a hidden window in the stack costs no clipping or repainting.
    HWND h = CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | (style & ~WS_VISIBLE), r.left, r.top, r.width,
                             r.height, hwnd_, as_menu(id), toolkit_.instance(), nullptr);
    if (h == nullptr) {
        targets_.erase(id);
        throw std::runtime_error("Impossible de créer le contrôle " + peer.control().name());
    }
    // Only the property's presence matters; its name carries the control's name.
    SetPropW(h, control_property(peer.control()).c_str(), reinterpret_cast<HANDLE>(1));
    // Later controls lie above earlier ones (a frame below what it frames), those of a page opened
    // late below the windows of the controls that follow them in the form.
    SetWindowPos(h, insert_below_ != nullptr ? insert_below_ : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The window is shown only after it has its place in the stack, and `SW_SHOWNA` keeps the
    // form's activation unchanged.
    if ((style & WS_VISIBLE) != 0) ShowWindow(h, SW_SHOWNA);
    return h;
}

// A window unknown to `targets_` is still destroyed; only the map entry and the property depend on
// the lookup.
void FormPeerWin32::destroy_child(HWND hwnd) {
    const auto it = targets_.find(GetDlgCtrlID(hwnd));
    if (it != targets_.end()) {
        RemovePropW(hwnd, control_property(it->second.peer->control()).c_str());
        targets_.erase(it);
    }
    DestroyWindow(hwnd);
}

// `peer_of_.at` throws if a parent has no peer yet, so `form_.controls()` must list each parent
// before its children. Active pages count as opened from the start, so their controls get windows
// at once.
void FormPeerWin32::create_controls() {
    peers_.reserve(form_.controls().size());
    for (const auto& c : form_.controls()) {
        peers_.push_back(make_control_peer(*this, *c));
        peer_of_[c.get()] = peers_.back().get();
        if (c->parent() != nullptr) peer_of_.at(c->parent())->add_child(*peers_.back());
        if (const auto* page = dynamic_cast<const TabSheet*>(c.get()); page != nullptr && page->page_control().active_page() == page) {
            opened_pages_.insert(page);
        }
    }
    create_ready_peers(true);
}

// Walks every ancestor: a button in a group box on a tab sheet that is not active waits until
// `open_page` opens that sheet.
bool FormPeerWin32::waits_for_page(const Control& control) const {
    for (const Control* c = control.parent(); c != nullptr; c = c->parent()) {
        if (c->kind() == ControlKind::TabSheet && !opened_pages_.contains(c)) return true;
    }
    return false;
}

// A page that is already open fails the insertion, and then nothing is created.
void FormPeerWin32::open_page(const Control& page) {
    // Shown by the page control's change of page, after the windows of the page it leaves are
    // hidden: a group box paints only its frame, and what lay under it must be repainted.
    if (opened_pages_.insert(&page).second) create_ready_peers(false);
}

// The first created peer after `index` in form order that has a window. Creating new windows just
// below it keeps the stack in form order; with none, `create_child` uses `HWND_TOP`.
HWND FormPeerWin32::window_above(size_t index) const {
    for (size_t i = index + 1; i < peers_.size(); ++i) {
        if (peers_[i]->created() && peers_[i]->main() != nullptr) return peers_[i]->main();
    }
    return nullptr;
}

// All ready windows are created first, then fonts and hints are applied, then, if `show` is set,
// states. `insert_below_` is cleared on every path, so a later `create_child` never inherits a
// stale anchor.
void FormPeerWin32::create_ready_peers(bool show) {
    std::vector<ControlPeer*> batch;
    for (size_t i = 0; i < peers_.size(); ++i) {
        ControlPeer& peer = *peers_[i];
        if (peer.created() || waits_for_page(peer.control())) continue;
        insert_below_ = window_above(i);
        try {
            peer.create();
        } catch (...) {
            insert_below_ = nullptr;
            throw;
        }
        insert_below_ = nullptr;
        batch.push_back(&peer);
    }
    for (ControlPeer* peer : batch) {
        peer->apply_font();
        peer->apply_hint();
    }
    if (show) {
        for (ControlPeer* peer : batch) peer->apply_state();
    }
}

// A font height of 0 in the control's model means the form's font height.
HFONT FormPeerWin32::font_of(const Control& control) const {
    const Font& f = control.font();
    return toolkit_.font(f.height != 0 ? f.height : form_.font_height(), f.bold);
}

// Deletes any old tool for the window first, so a new hint replaces the old one and an empty hint
// removes it. `TTF_SUBCLASS` lets the tooltip see the control window's mouse messages.
void FormPeerWin32::set_tooltip(HWND hwnd, const std::string& hint) {
    if (tooltip_.get() == nullptr) return;
    std::wstring text = widen(hint);
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
    ti.lpszText = text.data();
    SendMessageW(tooltip_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    if (!text.empty()) SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// Nothing happens for a control without a peer or without windows yet.
void FormPeerWin32::focus_control(const Control& control) {
    const ControlPeer* peer = peer_of(control);
    if (peer == nullptr) return;
    HWND h = peer->focus_window() != nullptr ? peer->focus_window() : peer->main();
    if (h != nullptr) SetFocus(h);
}

ControlPeer* FormPeerWin32::peer_of(const Control& control) const {
    const auto it = peer_of_.find(&control);
    return it == peer_of_.end() ? nullptr : it->second;
}

// Visibility and enabling of a container reach every created descendant. The recursion stops at an
// uncreated peer, whose children have no windows either.
void FormPeerWin32::refresh_states(ControlPeer& peer) {
    if (!peer.created()) return;
    peer.apply_state();
    for (ControlPeer* child : peer.children()) refresh_states(*child);
}

void FormPeerWin32::apply_all_states() {
    for (const auto& peer : peers_) {
        if (peer->created()) peer->apply_state();
    }
}

void FormPeerWin32::place_tree(ControlPeer& peer) {
    if (!peer.created()) return;
    peer.place();
    for (ControlPeer* child : peer.children()) place_tree(*child);
}

// Pushes the user-editable properties of every created peer back from the model, then the states,
// so windows drop input that a handler rejected.
void FormPeerWin32::resync_all() {
    for (const auto& peer : peers_) {
        if (!peer->created()) continue;
        for (Property p : {Property::Text, Property::Checked, Property::ItemIndex, Property::ActivePage}) peer->update(p);
    }
    apply_all_states();
}

void FormPeerWin32::update_form(FormProperty what) {
    switch (what) {
    case FormProperty::Caption:
        SetWindowTextW(hwnd_, widen(form_.caption()).c_str());
        break;
    case FormProperty::Bounds: {
        const Rect r = outer_rect({});
        SetWindowPos(hwnd_, nullptr, 0, 0, r.width, r.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case FormProperty::Visible:
        // States are applied before the form is shown, so the first paint already shows each
        // control as the model says.
        if (form_.visible()) {
            apply_all_states();
            ShowWindow(hwnd_, SW_SHOW);
            // Painted at once, controls included: a caller may show a progress box and then
            // work without processing messages.
            RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        } else {
            ShowWindow(hwnd_, SW_HIDE);
        }
        break;
    case FormProperty::Style:
        // Only the topmost flag is updated here; the other style bits stay as they were at
        // creation.
        SetWindowPos(hwnd_, form_.stay_on_top() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
    }
}

void FormPeerWin32::update_control(const Control& control, Property what) {
    ControlPeer* peer = peer_of(control);
    if (peer == nullptr) return;
    // The new page is opened before the `created` check, so its windows exist, still hidden, when
    // `update(ActivePage)` below switches the page.
    if (what == Property::ActivePage) {
        if (const auto* pages = dynamic_cast<const PageControl*>(&control); pages != nullptr && pages->active_page() != nullptr) {
            open_page(*pages->active_page());
        }
    }
    // A control without windows yet reads the whole model when it gets them.
    if (!peer->created()) return;
    switch (what) {
    case Property::Visible:
    case Property::Enabled:
        refresh_states(*peer);
        break;
    case Property::Bounds:
        place_tree(*peer);
        break;
    default:
        peer->update(what);
        break;
    }
}

// Keeps every exception from a model handler out of the window procedure and the message loop. A
// `UserActionError` is not reported; it only resyncs the windows.
void FormPeerWin32::user_action(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserActionError&) {
        resync_all();
    } catch (const std::exception& e) {
        toolkit_.report_handler_error(e);
    } catch (...) {
        toolkit_.report_unknown_handler_error();
    }
}

const FormPeerWin32::Target* FormPeerWin32::target_of(HWND hwnd) const {
    const auto it = targets_.find(GetDlgCtrlID(hwnd));
    return it == targets_.end() ? nullptr : &it->second;
}

// Follows the form's control order and keeps only created, showing and usable controls that have a
// focus window.
std::vector<HWND> FormPeerWin32::focus_order() const {
    std::vector<HWND> order;
    for (const auto& peer : peers_) {
        const Control& c = peer->control();
        if (!peer->created() || !c.showing() || !c.usable()) continue;
        if (HWND h = peer->focus_window()) order.push_back(h);
    }
    return order;
}

void FormPeerWin32::focus_first() {
    const auto order = focus_order();
    if (!order.empty()) SetFocus(order.front());
}

// Returns true when the key was consumed, and `run_modal` then neither translates nor dispatches
// it. Only key-downs for the form or its descendants are considered.
bool FormPeerWin32::handle_dialog_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    if (msg.hwnd != hwnd_ && IsChild(hwnd_, msg.hwnd) == FALSE) return false;
    HWND focus = GetFocus();
    // The edit inside an editable combo box stands for the combo box.
    if (focus != nullptr && GetParent(focus) != hwnd_ && IsChild(hwnd_, focus)) focus = GetParent(focus);
    // A nonzero answer means an open drop-down list, and Enter and Escape are then left to the
    // combo box.
    const bool combo_open = focus != nullptr && SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != 0;
    switch (msg.wParam) {
    case VK_TAB: {
        const auto order = focus_order();
        if (order.empty()) return true;
        const auto at = std::find(order.begin(), order.end(), focus);
        const bool back = GetKeyState(VK_SHIFT) < 0;
        size_t next = 0;
        if (at != order.end()) {
            const size_t i = static_cast<size_t>(at - order.begin());
            // With 4 windows and focus on the first, Shift+Tab gives (0 + 4 - 1) % 4 = 3, the last
            // one, and Tab from the last gives 0. Focus outside the order goes to the first window
            // in either direction.
            next = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
        }
        SetFocus(order[next]);
        const Target* target = target_of(order[next]);
        if (target != nullptr && target->peer->selects_text_on_focus()) SendMessageW(order[next], EM_SETSEL, 0, -1);
        return true;
    }
    case VK_RETURN: {
        if (combo_open) return false;
        const Target* focused = focus != nullptr ? target_of(focus) : nullptr;
        // A focused button takes Enter itself; otherwise the default button does. A missing,
        // hidden or unusable button lets the key go on to normal dispatch.
        auto* target = focused != nullptr ? dynamic_cast<Button*>(&focused->peer->control()) : nullptr;
        if (target == nullptr) target = form_.default_button();
        if (target == nullptr || !target->showing() || !target->usable()) return false;
        user_action([&] { target->user_click(); });
        return true;
    }
    case VK_ESCAPE: {
        if (combo_open) return false;
        Button* cancel = form_.cancel_button();
        if (cancel == nullptr || !cancel->showing() || !cancel->usable()) return false;
        user_action([&] { cancel->user_click(); });
        return true;
    }
    default:
        return false;
    }
}

// The loop ends only once the form's modal result is no longer None, or when getting a message
// fails.
void FormPeerWin32::run_modal() {
    // The thread's other windows (the host's among them) keep painting but take no input
    // until the loop ends, on every path.
    std::vector<HWND> disabled;
    DisableContext ctx{hwnd_, &disabled};
    EnumThreadWindows(GetCurrentThreadId(), &disable_window, reinterpret_cast<LPARAM>(&ctx));
    // Its destructor re-enables the windows on return and on an exception thrown out of the loop.
    const ReEnable re_enable(std::move(disabled));
    SetForegroundWindow(hwnd_);
    focus_first();
    MSG msg;
    while (form_.modal_result() == ModalResult::None) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // `WM_QUIT` makes `GetMessageW` return 0; posting it again with the same exit code lets
        // the host's own loop end too.
        if (got == 0) {
            // The host is quitting: end the dialog and leave the request for the host's loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            form_.set_modal_result(ModalResult::Cancel);
            break;
        }
        if (got == -1) {
            form_.set_modal_result(ModalResult::Cancel);
            break;
        }
        if (handle_dialog_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void FormPeerWin32::repaint() { RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

Rect FormPeerWin32::window_rect() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void FormPeerWin32::move_window(Point top_left) {
    SetWindowPos(hwnd_, nullptr, top_left.x, top_left.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Until `WM_NCCREATE` stores the peer, and again after the destructor clears it, messages go to
// `DefWindowProcW`.
LRESULT CALLBACK FormPeerWin32::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        auto* peer = static_cast<FormPeerWin32*>(cs->lpCreateParams);
        peer->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
    }
    auto* peer = reinterpret_cast<FormPeerWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (peer == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    return peer->handle(msg, wp, lp);
}

LRESULT FormPeerWin32::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        // Menu and accelerator commands carry a zero `lParam` and are ignored. For a control the
        // low word is its id, the high word the notification code.
        if (lp != 0) {
            const auto it = targets_.find(LOWORD(wp));
            if (it != targets_.end()) it->second.peer->on_command(HIWORD(wp), reinterpret_cast<HWND>(lp), it->second.item);
        }
        return 0;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lp);
        const auto it = targets_.find(static_cast<int>(header.idFrom));
        return it == targets_.end() ? 0 : it->second.peer->on_notify(header);
    }
    case WM_DRAWITEM: {
        const auto& dis = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        const auto it = targets_.find(static_cast<int>(dis.CtlID));
        if (it != targets_.end()) it->second.peer->on_draw(dis);
        return TRUE;
    }
    // Text takes the control's font colour, and the background is the button face. The brush comes
    // from `GetSysColorBrush`, which the caller must not delete.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        auto* dc = reinterpret_cast<HDC>(wp);
        if (const Target* t = target_of(reinterpret_cast<HWND>(lp))) SetTextColor(dc, ref(t->peer->control().font().color));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // Not passed to `DefWindowProcW`, so the window is not destroyed here; the model's
    // `user_close` decides.
    case WM_CLOSE:
        user_action([&] { form_.user_close(); });
        return 0;
    default:
        // The form's own messages, posted by another window.
        if (msg >= WM_USER && msg < 0x8000) {
            bool handled = false;
            user_action([&] { handled = form_.deliver_message(msg); });
            if (handled) return 0;
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

}  // namespace vexa::ui::win32
