/*
 * Builds and drives the native windows that show a Form, keeping them in step with the model in
 * both directions. The constructor creates the top-level window, which window_proc binds to the
 * peer, an optional tooltip window, and one Native per model control. Each Native holds a main
 * window, an optional extra window and item windows; targets_ maps every child's command id back
 * to its Native and item. Model changes arrive through update_control and update_form, which raise
 * pushing_ while writing. User input becomes model calls inside user_action, and run_modal pumps
 * messages until a modal result is set.
 */
#include "platform/win32/ui_form_peer.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win32/ui_gdi_canvas.h"
#include "platform/win32/ui_toolkit.h"

namespace vexa::ui::win32 {

namespace {

// Width taken from a SpinEdit's bounds for its up-down arrows; the edit gets the rest.
constexpr int kSpinArrowsWidth = 17;
// Extra height given to combo boxes. A combo's window height includes its drop-down list, so the
// list opens into the model height plus these 200 pixels.
constexpr int kComboListHeight = 200;

// A child window carries its control id in the menu-handle argument of CreateWindowExW.
HMENU as_menu(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

COLORREF ref(Color c) { return RGB(c.r, c.g, c.b); }

// Holds the peer's "pushing" count up while the model is written into the windows.
class Pushing {
public:
    // Increments on construction and decrements in the destructor, so the count is restored even
    // when a write throws. The notification handlers test pushing_ to ignore changes the peer made
    // itself.
    explicit Pushing(int& count) : count_(count) { ++count_; }
    Pushing(const Pushing&) = delete;
    Pushing& operator=(const Pushing&) = delete;
    ~Pushing() { --count_; }

private:
    int& count_;
};

// Carries the window to spare and the list to fill through the LPARAM of EnumThreadWindows.
struct DisableContext {
    HWND keep;
    std::vector<HWND>* disabled;
};

BOOL CALLBACK disable_window(HWND hwnd, LPARAM lp) {
    auto* ctx = reinterpret_cast<DisableContext*>(lp);
    // Only visible, enabled windows are disabled and recorded, so a window that was already
    // disabled stays disabled after the modal loop.
    if (hwnd != ctx->keep && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        ctx->disabled->push_back(hwnd);
    }
    // Returning TRUE continues the enumeration over the thread's remaining top-level windows.
    return TRUE;
}

// Re-enables, when the modal loop ends on any path, the windows it disabled.
class ReEnable {
public:
    explicit ReEnable(std::vector<HWND> windows) : windows_(std::move(windows)) {}
    ReEnable(const ReEnable&) = delete;
    ReEnable& operator=(const ReEnable&) = delete;
    ~ReEnable() {
        for (HWND h : windows_) {
            // Windows destroyed while the loop ran are skipped.
            if (IsWindow(h)) EnableWindow(h, TRUE);
        }
    }

private:
    std::vector<HWND> windows_;
};

}  // namespace

FormPeerWin32::FormPeerWin32(Win32Toolkit& toolkit, Form& form) : toolkit_(toolkit), form_(form) {
    const Rect r = outer_rect(form.designed_origin());
    // When the form gives no owner handle, the calling thread's active window becomes the owner,
    // and the form stays above it.
    HWND owner = form.owner_handle() != 0 ? reinterpret_cast<HWND>(form.owner_handle()) : GetActiveWindow();
    const std::wstring caption = widen(form.caption());
    // Passes this as the creation parameter. window_proc sets hwnd_ during WM_NCCREATE, before
    // CreateWindowExW returns, so the lines below can already use hwnd_.
    window_.reset(CreateWindowExW(ex_style(), toolkit.form_class().c_str(), caption.c_str(), style(), r.left, r.top, r.width, r.height, owner,
                                  nullptr, toolkit.instance(), this));
    if (window_.get() == nullptr) throw std::runtime_error("Impossible de créer la fenêtre " + form.name());
    // The tooltip window is owned by the form and made only when hints are shown; without it,
    // add_tooltip does nothing.
    if (form.show_hints()) {
        tooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, toolkit.instance(), nullptr));
    }
    try {
        // Controls are created only once the form window exists, since every control is its child.
        create_controls();
    } catch (...) {
        // The windows go with the members; their last messages must not reach a peer that
        // was never built.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        throw;
    }
}

// The tooltip is destroyed before the form window that owns it.
FormPeerWin32::~FormPeerWin32() {
    // Messages sent while the windows are destroyed no longer reach this peer.
    if (hwnd_ != nullptr) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    tooltip_.reset();
    window_.reset();
}

// The form paints its background under every control (no WS_CLIPCHILDREN): group boxes
// and radio groups only draw their frame, their inside is the form's.
DWORD FormPeerWin32::style() const {
    // Dialog and tool windows get a caption and a close box but no minimize box. Values not listed
    // fall back to the same style.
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
    return WS_POPUP | WS_CAPTION | WS_SYSMENU;
}

DWORD FormPeerWin32::ex_style() const {
    // WS_EX_CONTROLPARENT lets dialog navigation reach into the form's children.
    DWORD ex = WS_EX_CONTROLPARENT;
    if (form_.border_style() == BorderStyle::Dialog) ex |= WS_EX_DLGMODALFRAME;
    if (form_.border_style() == BorderStyle::ToolWindow) ex |= WS_EX_TOOLWINDOW;
    if (form_.stay_on_top()) ex |= WS_EX_TOPMOST;
    return ex;
}

// Grows the designed client size by the frame of the current style, so the client area keeps the
// model's size. With ScreenCenter the origin is ignored. For example, a 400x300 outer size in a
// 1920x1040 work area at (0,0) is placed at (760,370).
Rect FormPeerWin32::outer_rect(Point origin) const {
    RECT rc{0, 0, form_.client_size().width, form_.client_size().height};
    AdjustWindowRectEx(&rc, style(), FALSE, ex_style());
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    if (form_.position() == FormPosition::ScreenCenter) {
        const Rect area = toolkit_.work_area();
        return {area.left + (area.width - w) / 2, area.top + (area.height - h) / 2, w, h};
    }
    return {origin.x, origin.y, w, h};
}

// Creates one child window under a new command id. It first records in targets_ which Native and
// which item the id stands for (-1 for the control itself), and throws with the control's name
// when creation fails.
HWND FormPeerWin32::child(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex_style, Rect r, size_t index, int item) {
    const int id = next_id_++;
    targets_[id] = Target{index, item};
    HWND h = CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | style, r.left, r.top, r.width, r.height, hwnd_,
                             as_menu(id), toolkit_.instance(), nullptr);
    if (h == nullptr) throw std::runtime_error("Impossible de créer le contrôle " + natives_[index].control->name());
    // Later controls lie above earlier ones (a frame below what it frames).
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return h;
}

void FormPeerWin32::create_controls() {
    // The first pass records every control with no windows yet, so positions in natives_ follow
    // the model's order and index_of_ is complete before any window is made.
    natives_.reserve(form_.controls().size());
    for (const auto& c : form_.controls()) {
        index_of_[c.get()] = natives_.size();
        natives_.push_back(Native{c.get(), nullptr, nullptr, {}});
    }
    // Creating in model order also sets the z-order, because child() puts each new window on top.
    for (size_t i = 0; i < natives_.size(); ++i) create_control(i);
    for (const auto& n : natives_) {
        apply_fonts(n);
        add_tooltip(n);
    }
    // No child is created with WS_VISIBLE; this step shows and enables each window according to
    // the model.
    apply_states();
}

void FormPeerWin32::create_control(size_t index) {
    Native& n = natives_[index];
    Control& c = *n.control;
    const Rect r = c.client_bounds();
    const std::wstring text = widen(c.text());
    // Held throughout creation, so the initial text, checks and lists do not come back as user
    // edits.
    const Pushing pushing(pushing_);
    switch (c.kind()) {
    case ControlKind::Label:
        n.main = child(L"STATIC", text, SS_LEFT | SS_NOTIFY, 0, r, index, -1);
        break;
    case ControlKind::Button: {
        const auto& b = static_cast<const Button&>(c);
        // A default button gets the default push style; the Enter key itself is handled in
        // handle_dialog_key.
        n.main = child(L"BUTTON", text, WS_TABSTOP | (b.is_default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, r, index, -1);
        break;
    }
    case ControlKind::CheckBox:
        // BS_CHECKBOX rather than the auto style: the window does not toggle itself on a click,
        // and its check changes only when set from the model.
        n.main = child(L"BUTTON", text, WS_TABSTOP | BS_CHECKBOX, 0, r, index, -1);
        SendMessageW(n.main, BM_SETCHECK, static_cast<const CheckBox&>(c).checked() ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case ControlKind::RadioGroup:
        // The frame takes no tab stop; its items are separate BUTTON children created next.
        n.main = child(L"BUTTON", text, BS_GROUPBOX, 0, r, index, -1);
        build_radio_items(index);
        break;
    case ControlKind::ComboBox: {
        const auto& cb = static_cast<const ComboBox&>(c);
        const DWORD kind = cb.style() == ComboBox::Style::DropDown ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST;
        // The window height also covers the drop-down list, which is why kComboListHeight is
        // added.
        n.main = child(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | kind, 0, {r.left, r.top, r.width, r.height + kComboListHeight}, index, -1);
        fill_combo(n);
        break;
    }
    case ControlKind::Edit: {
        const auto& e = static_cast<const Edit&>(c);
        n.main = child(L"EDIT", text, WS_TABSTOP | ES_AUTOHSCROLL | (e.read_only() ? ES_READONLY : 0), WS_EX_CLIENTEDGE, r, index, -1);
        // An EM_LIMITTEXT of 0 sets the edit's largest possible limit, so a max_length of 0 means
        // no practical limit.
        SendMessageW(n.main, EM_LIMITTEXT, static_cast<WPARAM>(e.max_length()), 0);
        break;
    }
    case ControlKind::SpinEdit:
        // The edit and its arrows share the model bounds: the edit is kSpinArrowsWidth narrower,
        // and the arrows take the last 17 pixels on the right.
        n.main = child(L"EDIT", text, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, {r.left, r.top, r.width - kSpinArrowsWidth, r.height}, index, -1);
        // The up-down control has no buddy window; on_notify handles its presses.
        n.extra = child(UPDOWN_CLASSW, L"", 0, 0, {r.right() - kSpinArrowsWidth, r.top, kSpinArrowsWidth, r.height}, index, -1);
        // The arrows only report presses; the model keeps the value.
        SendMessageW(n.extra, UDM_SETRANGE32, static_cast<WPARAM>(-1000), 1000);
        SendMessageW(n.extra, UDM_SETPOS32, 0, 0);
        break;
    case ControlKind::Panel:
    case ControlKind::Picture:
        n.main = child(L"STATIC", text, SS_OWNERDRAW | SS_NOTIFY, 0, r, index, -1);
        break;
    case ControlKind::GroupBox:
        n.main = child(L"BUTTON", text, BS_GROUPBOX, 0, r, index, -1);
        break;
    case ControlKind::PageControl: {
        const auto& pc = static_cast<const PageControl&>(c);
        n.main = child(WC_TABCONTROLW, L"", WS_TABSTOP | (pc.style() == PageControl::Style::Buttons ? TCS_BUTTONS : 0), 0, r, index, -1);
        fill_tabs(n);
        break;
    }
    case ControlKind::TabSheet:
        // The page's face, above the page control's own (themed, lighter) body and below the
        // page's controls: they are painted with the dialog face colour.
        n.main = child(L"STATIC", L"", 0, 0, r, index, -1);
        break;
    case ControlKind::ProgressBar: {
        const auto& p = static_cast<const ProgressBar&>(c);
        n.main = child(PROGRESS_CLASSW, L"", p.smooth() ? PBS_SMOOTH : 0, 0, r, index, -1);
        // The range and position are sent as 32-bit values, so model ranges wider than 16 bits are
        // kept.
        SendMessageW(n.main, PBM_SETRANGE32, static_cast<WPARAM>(p.min()), p.max());
        SendMessageW(n.main, PBM_SETPOS, static_cast<WPARAM>(p.position()), 0);
        break;
    }
    }
}

// Rebuilds a radio group's item buttons. It destroys the old buttons and drops their ids from
// targets_, creates one radio button per model item at zero size, and leaves their placement to
// layout_radio_items.
void FormPeerWin32::build_radio_items(size_t index) {
    Native& n = natives_[index];
    for (HWND h : n.items) {
        targets_.erase(GetDlgCtrlID(h));
        DestroyWindow(h);
    }
    n.items.clear();
    const auto& g = static_cast<const RadioGroup&>(*n.control);
    const Pushing pushing(pushing_);
    for (size_t i = 0; i < g.items().size(); ++i) {
        // Only the first item gets WS_TABSTOP and WS_GROUP, which mark the start of the group.
        const DWORD first = i == 0 ? WS_TABSTOP | WS_GROUP : 0;
        // BS_RADIOBUTTON rather than the auto style, so checks follow the model's item_index and
        // never the window's own toggling.
        HWND h = child(L"BUTTON", widen(g.items()[i]), BS_RADIOBUTTON | first, 0, {}, index, static_cast<int>(i));
        SendMessageW(h, BM_SETCHECK, static_cast<int>(i) == g.item_index() ? BST_CHECKED : BST_UNCHECKED, 0);
        n.items.push_back(h);
    }
    layout_radio_items(n);
}

// Items fill the group below its caption, column by column, in equal rows.
void FormPeerWin32::layout_radio_items(Native& n) {
    const auto& g = static_cast<const RadioGroup&>(*n.control);
    const Rect r = g.client_bounds();
    const int count = static_cast<int>(n.items.size());
    if (count == 0) return;
    // Columns beyond the number of items are not used.
    const int columns = std::min(g.columns(), count);
    // Rows round up. For example, 5 items in 2 columns make 3 rows: the first column holds items 0
    // to 2 and the second holds items 3 and 4.
    const int rows = (count + columns - 1) / columns;
    // 16 pixels at the top leave room for the caption; the frame takes 8 pixels on the left and 4
    // on the right and bottom.
    const int top = r.top + 16;
    const int height = std::max(1, r.bottom() - 4 - top);
    const int left = r.left + 8;
    const int width = std::max(1, r.right() - 4 - left);
    const int row_h = height / rows;
    const int col_w = width / columns;
    const int font_h = g.font().height != 0 ? g.font().height : form_.font_height();
    // Each button is at most the font height plus 8 tall and is centred in its row. For example, a
    // row_h of 30 and a font of 13 give an item_h of 21, placed 4 pixels below the top of the row.
    const int item_h = std::min(row_h, font_h + 8);
    for (int i = 0; i < count; ++i) {
        const int col = i / rows;
        const int row = i % rows;
        MoveWindow(n.items[static_cast<size_t>(i)], left + col * col_w, top + row * row_h + (row_h - item_h) / 2, col_w - 2, item_h, TRUE);
    }
}

// Replaces the list with the model's items and selection; a drop-down also gets the model's free
// text and its length limit.
void FormPeerWin32::fill_combo(const Native& n) {
    const auto& cb = static_cast<const ComboBox&>(*n.control);
    const Pushing pushing(pushing_);
    SendMessageW(n.main, CB_RESETCONTENT, 0, 0);
    for (const auto& item : cb.items()) {
        const std::wstring w = widen(item);
        SendMessageW(n.main, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    }
    // An item_index of -1 is sent as all bits set, which clears the selection.
    SendMessageW(n.main, CB_SETCURSEL, static_cast<WPARAM>(cb.item_index()), 0);
    if (cb.style() == ComboBox::Style::DropDown) {
        SetWindowTextW(n.main, widen(cb.text()).c_str());
        SendMessageW(n.main, CB_LIMITTEXT, static_cast<WPARAM>(cb.max_length()), 0);
    }
}

// Rebuilds every tab caption from the pages' texts, then selects the active page, so renaming one
// page rewrites the whole strip.
void FormPeerWin32::fill_tabs(const Native& n) {
    const auto& pc = static_cast<const PageControl&>(*n.control);
    const Pushing pushing(pushing_);
    SendMessageW(n.main, TCM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < pc.pages().size(); ++i) {
        std::wstring caption = widen(pc.pages()[i]->text());
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        // caption stays alive until the insert message returns.
        item.pszText = caption.data();
        SendMessageW(n.main, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(n.main, TCM_SETCURSEL, static_cast<WPARAM>(pc.active_index()), 0);
}

// Brings every window's visibility and enabled state in line with showing() and usable(), and
// touches only the windows that differ.
void FormPeerWin32::apply_states() {
    for (const auto& n : natives_) {
        const bool show = n.control->showing();
        const bool enable = n.control->usable();
        auto apply = [&](HWND h) {
            if (h == nullptr) return;
            // Reads WS_VISIBLE from the window's own style rather than calling IsWindowVisible, so
            // a control inside a hidden form still counts as shown.
            const bool shown = (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0;
            // SW_SHOWNA shows the window without activating it, so focus stays where it is.
            if (shown != show) ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
            if ((IsWindowEnabled(h) != FALSE) != enable) EnableWindow(h, enable ? TRUE : FALSE);
        };
        apply(n.main);
        apply(n.extra);
        for (HWND h : n.items) apply(h);
    }
}

void FormPeerWin32::apply_fonts(const Native& n) {
    const Font& f = n.control->font();
    // A font height of 0 stands for the form's height; toolkit_.font supplies the handle for that
    // height and weight.
    HFONT font = toolkit_.font(f.height != 0 ? f.height : form_.font_height(), f.bold);
    auto set = [font](HWND h) {
        if (h != nullptr) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    };
    set(n.main);
    set(n.extra);
    for (HWND h : n.items) set(h);
}

void FormPeerWin32::add_tooltip(const Native& n) {
    if (tooltip_.get() == nullptr || n.main == nullptr) return;
    std::wstring text = widen(n.control->hint());
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND makes uId the control's window, and TTF_SUBCLASS lets the tooltip watch the
    // mouse over that window without relayed messages.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(n.main);
    ti.lpszText = text.data();
    // Removing the tool first lets a hint change replace it; an empty hint leaves the control with
    // no tool.
    SendMessageW(tooltip_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    if (!text.empty()) SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void FormPeerWin32::set_text_quietly(HWND hwnd, const std::string& text) {
    const std::wstring w = widen(text);
    // Nothing is written when the text already matches, so the window sends no change notification
    // and keeps its caret.
    if (window_text(hwnd) == w) return;
    const Pushing pushing(pushing_);
    SetWindowTextW(hwnd, w.c_str());
}

// Moves a control's windows to its model bounds, with the same size adjustments that
// create_control applied.
void FormPeerWin32::place(Native& n) {
    const Rect r = n.control->client_bounds();
    switch (n.control->kind()) {
    case ControlKind::ComboBox:
        MoveWindow(n.main, r.left, r.top, r.width, r.height + kComboListHeight, TRUE);
        return;
    case ControlKind::SpinEdit:
        MoveWindow(n.main, r.left, r.top, r.width - kSpinArrowsWidth, r.height, TRUE);
        MoveWindow(n.extra, r.right() - kSpinArrowsWidth, r.top, kSpinArrowsWidth, r.height, TRUE);
        return;
    case ControlKind::RadioGroup:
        MoveWindow(n.main, r.left, r.top, r.width, r.height, TRUE);
        layout_radio_items(n);
        return;
    default:
        MoveWindow(n.main, r.left, r.top, r.width, r.height, TRUE);
        return;
    }
}

void FormPeerWin32::place_all() {
    for (auto& n : natives_) place(n);
}

void FormPeerWin32::resync_all() {
    for (const auto& n : natives_) {
        // Re-reads from the model every value that user input can change, then re-applies the
        // states.
        for (Property p : {Property::Text, Property::Checked, Property::ItemIndex, Property::ActivePage}) update_control(*n.control, p);
    }
    apply_states();
}

void FormPeerWin32::update_form(FormProperty what) {
    switch (what) {
    case FormProperty::Caption:
        SetWindowTextW(hwnd_, widen(form_.caption()).c_str());
        break;
    case FormProperty::Bounds: {
        // Only the size changes; the position that outer_rect computes, ScreenCenter included, is
        // ignored here.
        const Rect r = outer_rect({});
        SetWindowPos(hwnd_, nullptr, 0, 0, r.width, r.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case FormProperty::Visible:
        if (form_.visible()) {
            apply_states();
            ShowWindow(hwnd_, SW_SHOW);
            // Painted at once, controls included: a caller may show a progress box and then
            // work without processing messages.
            RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        } else {
            ShowWindow(hwnd_, SW_HIDE);
        }
        break;
    case FormProperty::Style:
        // Of the form's styles, only the topmost setting is re-applied after creation.
        SetWindowPos(hwnd_, form_.stay_on_top() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
    }
}

// Writes one changed model property into that control's windows; a control with no entry in
// index_of_ is ignored.
void FormPeerWin32::update_control(const Control& control, Property what) {
    const auto it = index_of_.find(&control);
    if (it == index_of_.end()) return;
    Native& n = natives_[it->second];
    switch (what) {
    case Property::Visible:
    case Property::Enabled:
        apply_states();
        // apply_states walks every control, not only this one, and touches only the windows whose
        // state differs.
        break;
    case Property::Bounds:
        place_all();
        // Every control is placed again, not only the one whose bounds changed.
        break;
    case Property::Font:
        apply_fonts(n);
        if (n.main != nullptr) InvalidateRect(n.main, nullptr, TRUE);
        break;
    case Property::Hint:
        add_tooltip(n);
        break;
    case Property::Picture:
        if (n.main != nullptr) InvalidateRect(n.main, nullptr, FALSE);
        break;
    case Property::Text:
        switch (control.kind()) {
        case ControlKind::Panel:
            // Drawn by the form; the window keeps the text too, for screen readers and automation.
            set_text_quietly(n.main, control.text());
            InvalidateRect(n.main, nullptr, FALSE);
            break;
        case ControlKind::TabSheet: {
            const auto& page = static_cast<const TabSheet&>(control);
            // A page's caption lives in its page control's tab strip, so the whole strip is
            // rebuilt; index_of_.at throws if the page control has no entry.
            fill_tabs(natives_[index_of_.at(&page.page_control())]);
            break;
        }
        case ControlKind::ComboBox:
            // A drop-down list has no editable text; its shown item follows ItemIndex instead.
            if (static_cast<const ComboBox&>(control).style() == ComboBox::Style::DropDown) set_text_quietly(n.main, control.text());
            break;
        case ControlKind::SpinEdit:
            // While the user types, the text stays as typed; it is brought in line on leaving.
            if (GetFocus() != n.main) set_text_quietly(n.main, control.text());
            break;
        default:
            if (n.main != nullptr) set_text_quietly(n.main, control.text());
            break;
        }
        break;
    case Property::Items:
        if (control.kind() == ControlKind::RadioGroup) {
            // New item windows need the font and state that creation gave the old ones, so both
            // are applied again.
            build_radio_items(it->second);
            apply_fonts(n);
            apply_states();
        } else if (control.kind() == ControlKind::ComboBox) {
            fill_combo(n);
        } else if (control.kind() == ControlKind::PageControl) {
            fill_tabs(n);
        }
        break;
    case Property::ItemIndex:
    case Property::Checked: {
        // Held so that BM_SETCHECK and CB_SETCURSEL do not come back as user choices.
        const Pushing pushing(pushing_);
        if (control.kind() == ControlKind::RadioGroup) {
            const int index = static_cast<const RadioGroup&>(control).item_index();
            for (size_t i = 0; i < n.items.size(); ++i) {
                SendMessageW(n.items[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
            }
        } else if (control.kind() == ControlKind::ComboBox) {
            SendMessageW(n.main, CB_SETCURSEL, static_cast<WPARAM>(static_cast<const ComboBox&>(control).item_index()), 0);
        } else if (control.kind() == ControlKind::CheckBox) {
            SendMessageW(n.main, BM_SETCHECK, static_cast<const CheckBox&>(control).checked() ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        break;
    }
    case Property::ActivePage:
        if (control.kind() == ControlKind::PageControl) {
            const Pushing pushing(pushing_);
            SendMessageW(n.main, TCM_SETCURSEL, static_cast<WPARAM>(static_cast<const PageControl&>(control).active_index()), 0);
            apply_states();
        }
        break;
    case Property::Value:
        if (control.kind() == ControlKind::ProgressBar) {
            SendMessageW(n.main, PBM_SETPOS, static_cast<WPARAM>(static_cast<const ProgressBar&>(control).position()), 0);
        }
        break;
    case Property::Range:
        if (control.kind() == ControlKind::ProgressBar) {
            const auto& p = static_cast<const ProgressBar&>(control);
            SendMessageW(n.main, PBM_SETRANGE32, static_cast<WPARAM>(p.min()), p.max());
            SendMessageW(n.main, PBM_SETPOS, static_cast<WPARAM>(p.position()), 0);
        }
        break;
    case Property::Style:
        switch (control.kind()) {
        case ControlKind::Button:
            // TRUE redraws the button in its new style.
            SendMessageW(n.main, BM_SETSTYLE, static_cast<const Button&>(control).is_default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
            break;
        case ControlKind::Edit: {
            const auto& e = static_cast<const Edit&>(control);
            SendMessageW(n.main, EM_SETREADONLY, e.read_only() ? TRUE : FALSE, 0);
            SendMessageW(n.main, EM_LIMITTEXT, static_cast<WPARAM>(e.max_length()), 0);
            break;
        }
        case ControlKind::RadioGroup:
            layout_radio_items(n);
            break;
        case ControlKind::Panel:
            InvalidateRect(n.main, nullptr, FALSE);
            break;
        default:
            break;
        }
        break;
    }
}

// Runs a model call triggered by user input, so that no exception leaves the window procedure. On
// UserActionError every window is reloaded from the model; any other exception goes to the
// toolkit's error reporting.
template <class F>
void FormPeerWin32::user_action(F&& action) {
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

// Turns a child's WM_COMMAND notification into a model call through targets_; an unknown id, such
// as one from destroyed radio items, is ignored.
void FormPeerWin32::on_command(WORD id, WORD code, HWND from) {
    const auto it = targets_.find(id);
    if (it == targets_.end()) return;
    const Target target = it->second;
    Control& c = *natives_[target.native].control;
    switch (c.kind()) {
    case ControlKind::Button:
        if (code == BN_CLICKED) user_action([&] { static_cast<Button&>(c).user_click(); });
        break;
    case ControlKind::CheckBox:
        if (code == BN_CLICKED) user_action([&] { static_cast<CheckBox&>(c).user_click(); });
        break;
    case ControlKind::RadioGroup:
        // Only item buttons select; a notification from the group's frame carries item -1.
        if (code == BN_CLICKED && target.item >= 0) user_action([&] { static_cast<RadioGroup&>(c).user_select(target.item); });
        break;
    case ControlKind::Edit:
        if (code == EN_CHANGE && pushing_ == 0) {
            const std::string text = narrow(window_text(from));
            // Text equal to the model's is dropped, so an echo of the model's own value does not
            // go back into it.
            if (text != c.text()) user_action([&] { static_cast<Edit&>(c).user_type(text); });
        }
        break;
    case ControlKind::SpinEdit:
        if (code == EN_CHANGE && pushing_ == 0) {
            const std::string text = narrow(window_text(from));
            // Every change reaches the model as typed; update_control does not rewrite the window
            // while it has focus.
            user_action([&] { static_cast<SpinEdit&>(c).user_type(text); });
        } else if (code == EN_KILLFOCUS) {
            // On leaving, the window shows the model's current text in place of what was typed.
            set_text_quietly(from, c.text());
        }
        break;
    case ControlKind::ComboBox:
        // Notifications caused by fill_combo or by selection writes from the model are ignored.
        if (pushing_ != 0) break;
        if (code == CBN_SELCHANGE) {
            const auto sel = static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0));
            // CB_ERR (-1) means nothing is selected and is not reported.
            if (sel >= 0) user_action([&] { static_cast<ComboBox&>(c).user_select(sel); });
        } else if (code == CBN_EDITCHANGE) {
            const std::string text = narrow(window_text(from));
            user_action([&] { static_cast<ComboBox&>(c).user_type(text); });
        }
        break;
    default:
        break;
    }
}

LRESULT FormPeerWin32::on_notify(const NMHDR& hdr) {
    const auto it = targets_.find(static_cast<int>(hdr.idFrom));
    if (it == targets_.end()) return 0;
    Native& n = natives_[it->second.native];
    Control& c = *n.control;
    if (c.kind() == ControlKind::PageControl && hdr.code == static_cast<UINT>(TCN_SELCHANGE) && pushing_ == 0) {
        auto& pc = static_cast<PageControl&>(c);
        const auto sel = static_cast<int>(SendMessageW(n.main, TCM_GETCURSEL, 0, 0));
        // The new tab is read before the model is told. If the model ends on a different page, the
        // tab strip is set back to that page.
        user_action([&] { pc.user_select(sel); });
        if (pc.active_index() != sel) update_control(pc, Property::ActivePage);
        return 0;
    }
    if (c.kind() == ControlKind::SpinEdit && hdr.code == static_cast<UINT>(UDN_DELTAPOS)) {
        const auto& ud = reinterpret_cast<const NMUPDOWN&>(hdr);
        // Only the direction counts: a positive delta is one step up, and anything else is one
        // step down.
        const int steps = ud.iDelta > 0 ? 1 : -1;
        user_action([&] { static_cast<SpinEdit&>(c).user_step(steps); });
        // The model's text is written back at once, because the edit may have focus and
        // update_control would then leave it as typed.
        set_text_quietly(n.main, c.text());
        return 1;  // the arrows keep their own position: the model holds the value
    }
    return 0;
}

// Only panels and pictures are owner-drawn; any other id is ignored.
void FormPeerWin32::on_draw_item(const DRAWITEMSTRUCT& dis) {
    const auto it = targets_.find(static_cast<int>(dis.CtlID));
    if (it == targets_.end()) return;
    const Control& c = *natives_[it->second.native].control;
    if (c.kind() == ControlKind::Panel) draw_panel(static_cast<const Panel&>(c), dis);
    if (c.kind() == ControlKind::Picture) draw_picture(static_cast<const Picture&>(c), dis);
}

// Fills the face colour, draws the bevel, then centres the text on one line in the control's font;
// a panel that is not usable gets grey text.
void FormPeerWin32::draw_panel(const Panel& panel, const DRAWITEMSTRUCT& dis) {
    RECT rc = dis.rcItem;
    FillRect(dis.hDC, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (panel.bevel() != Panel::Bevel::None) {
        DrawEdge(dis.hDC, &rc, panel.bevel() == Panel::Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }
    const Font& f = panel.font();
    const Selected font(dis.hDC, toolkit_.font(f.height != 0 ? f.height : form_.font_height(), f.bold));
    SetBkMode(dis.hDC, TRANSPARENT);
    SetTextColor(dis.hDC, panel.usable() ? ref(f.color) : GetSysColor(COLOR_GRAYTEXT));
    const std::wstring text = widen(panel.text());
    DrawTextW(dis.hDC, text.c_str(), static_cast<int>(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Drawn off screen, then copied, so that a repaint never flickers.
void FormPeerWin32::draw_picture(const Picture& picture, const DRAWITEMSTRUCT& dis) {
    const int w = dis.rcItem.right - dis.rcItem.left;
    const int h = dis.rcItem.bottom - dis.rcItem.top;
    // An empty or inverted item rectangle has nothing to draw.
    if (w <= 0 || h <= 0) return;
    const MemoryDc mem(dis.hDC);
    const GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dis.hDC, w, h));
    const Selected selected(mem.get(), bitmap.get());
    {
        // The canvas is scoped so that it is gone before the bitmap is copied to the screen.
        GdiCanvas canvas(mem.get(), {w, h});
        canvas.fill(colors::face);
        try {
            picture.paint(canvas);
        } catch (...) {
            // A failing painter leaves an empty picture; a message box here would repaint for ever.
            canvas.fill(colors::face);
        }
    }
    BitBlt(dis.hDC, dis.rcItem.left, dis.rcItem.top, w, h, mem.get(), 0, 0, SRCCOPY);
}

// Lists the windows Tab moves through, in model order: one for each visible, usable control of a
// focusable kind. A radio group contributes its checked item, or its first item when the index is
// out of range.
std::vector<HWND> FormPeerWin32::focus_order() const {
    std::vector<HWND> order;
    for (const auto& n : natives_) {
        const Control& c = *n.control;
        if (!c.showing() || !c.usable()) continue;
        switch (c.kind()) {
        case ControlKind::Edit:
        case ControlKind::CheckBox:
        case ControlKind::ComboBox:
        case ControlKind::SpinEdit:
        case ControlKind::Button:
        case ControlKind::PageControl:
            order.push_back(n.main);
            break;
        case ControlKind::RadioGroup: {
            if (n.items.empty()) break;
            const int index = static_cast<const RadioGroup&>(c).item_index();
            order.push_back(index >= 0 && index < static_cast<int>(n.items.size()) ? n.items[static_cast<size_t>(index)] : n.items.front());
            break;
        }
        default:
            break;
        }
    }
    return order;
}

void FormPeerWin32::focus_first() {
    const auto order = focus_order();
    if (!order.empty()) SetFocus(order.front());
}

// Handles Tab, Enter and Escape for this form before the message is dispatched, and returns true
// when it used the key. Keys for windows outside the form, and all other keys, fall through.
bool FormPeerWin32::handle_dialog_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    if (msg.hwnd != hwnd_ && IsChild(hwnd_, msg.hwnd) == FALSE) return false;
    HWND focus = GetFocus();
    // The edit inside an editable combo box stands for the combo box.
    if (focus != nullptr && GetParent(focus) != hwnd_ && IsChild(hwnd_, focus)) focus = GetParent(focus);
    const bool combo_open = focus != nullptr && SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != 0;
    switch (msg.wParam) {
    case VK_TAB: {
        const auto order = focus_order();
        // With nothing focusable, the Tab key is still consumed.
        if (order.empty()) return true;
        const auto at = std::find(order.begin(), order.end(), focus);
        const bool back = GetKeyState(VK_SHIFT) < 0;
        size_t next = 0;
        // When focus is not in the list, for example on a label, Tab starts again at the first
        // entry.
        if (at != order.end()) {
            const size_t i = static_cast<size_t>(at - order.begin());
            // Wraps around: with 4 entries, Tab from index 3 goes to 0, and Shift+Tab from 0 goes
            // to 3.
            next = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
        }
        SetFocus(order[next]);
        if (targets_.count(GetDlgCtrlID(order[next])) != 0) {
            const Control& c = *natives_[targets_.at(GetDlgCtrlID(order[next])).native].control;
            // Entering an edit by Tab selects all of its text.
            if (c.kind() == ControlKind::Edit || c.kind() == ControlKind::SpinEdit) SendMessageW(order[next], EM_SETSEL, 0, -1);
        }
        return true;
    }
    case VK_RETURN: {
        // An open combo list keeps Enter for itself.
        if (combo_open) return false;
        const auto it = focus != nullptr ? targets_.find(GetDlgCtrlID(focus)) : targets_.end();
        Button* target = nullptr;
        if (it != targets_.end() && natives_[it->second.native].control->kind() == ControlKind::Button) {
            target = static_cast<Button*>(natives_[it->second.native].control);
        } else {
            // Enter on anything other than a button presses the form's default button.
            target = form_.default_button();
        }
        // Returning false lets the message be translated and dispatched as usual.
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

// Returns only once form_.modal_result() is no longer None. The model sets that result from a
// handler, or the loop sets Cancel when the queue ends or GetMessageW fails.
void FormPeerWin32::run_modal() {
    // The thread's other windows (the host's among them) keep painting but take no input
    // until the loop ends, on every path.
    std::vector<HWND> disabled;
    DisableContext ctx{hwnd_, &disabled};
    EnumThreadWindows(GetCurrentThreadId(), &disable_window, reinterpret_cast<LPARAM>(&ctx));
    const ReEnable re_enable(std::move(disabled));
    SetForegroundWindow(hwnd_);
    focus_first();
    MSG msg;
    while (form_.modal_result() == ModalResult::None) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The host is quitting: end the dialog and leave the request for the host's loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            form_.set_modal_result(ModalResult::Cancel);
            break;
        }
        // -1 means GetMessageW failed; the dialog ends as cancelled.
        if (got == -1) {
            form_.set_modal_result(ModalResult::Cancel);
            break;
        }
        // A key used here is neither translated nor dispatched, so no WM_CHAR follows it.
        if (handle_dialog_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The same full, immediate redraw that showing the form performs.
void FormPeerWin32::repaint() { RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

Rect FormPeerWin32::window_rect() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void FormPeerWin32::move_window(Point top_left) {
    SetWindowPos(hwnd_, nullptr, top_left.x, top_left.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Static procedure for the form's window class. At WM_NCCREATE it stores the peer passed to
// CreateWindowExW, then routes each message to that peer. When no peer is stored, before
// WM_NCCREATE or after the destructor cleared it, messages go to DefWindowProcW.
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
        // lp is zero for menu and accelerator commands, which come from no child control.
        if (lp != 0) on_command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
        return 0;
    case WM_NOTIFY:
        return on_notify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_DRAWITEM:
        on_draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
        // Returning TRUE tells the system the item has been drawn.
        return TRUE;
    case WM_CTLCOLORSTATIC:
    // Statics and buttons take the face colour as their background and their model font colour as
    // their text colour. Windows not found in targets_ keep the default text colour.
    case WM_CTLCOLORBTN: {
        const auto it = targets_.find(GetDlgCtrlID(reinterpret_cast<HWND>(lp)));
        auto* dc = reinterpret_cast<HDC>(wp);
        if (it != targets_.end()) SetTextColor(dc, ref(natives_[it->second.native].control->font().color));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
        // Closing goes through the model. DefWindowProcW is not called, so the window is not
        // destroyed here.
        user_action([&] { form_.user_close(); });
        return 0;
    default:
        // Application messages from WM_USER up to just below WM_APP (0x8000) go to the model.
        // Those it does not handle, and every other message, get default processing.
        if (msg >= WM_USER && msg < 0x8000) {
            bool handled = false;
            user_action([&] { handled = form_.deliver_message(msg); });
            if (handled) return 0;
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

}  // namespace vexa::ui::win32
