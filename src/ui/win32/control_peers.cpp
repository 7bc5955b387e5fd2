/*
 * Builds and keeps up the native Win32 child windows behind each form control, with one peer per
 * control chosen by its kind in make_control_peer. A peer creates its windows through the form
 * with add_window, keeps their visibility and enabled state in line with the model in apply_state,
 * and on update rewrites only the property that changed. ControlPeer::update covers text, font,
 * hint and picture, and the subclasses handle the rest and fall back to it. Notifications from the
 * windows come back through on_command and on_notify and reach the model through the form's
 * user_action. Writes that would echo back as notifications run under Pushing, which raises the
 * form's push count so that peers can tell those echoes apart from the user's input.
 */
#include "ui/win32/control_peers.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "ui/win32/form_peer.h"
#include "ui/win32/gdi_canvas.h"

namespace vexa::ui::win32 {

namespace {

// Width in pixels kept at the right of a spin edit for its arrows; the edit gets the rest of the
// bounds.
constexpr int kSpinArrowsWidth = 17;
// Extra height added to a combo box window beyond its bounds, because a combo box's window height
// includes its drop-down list.
constexpr int kComboListHeight = 200;

COLORREF ref(Color c) { return RGB(c.r, c.g, c.b); }

WPARAM check_state(bool on) { return on ? BST_CHECKED : BST_UNCHECKED; }

// Holds the form's "pushing" count up while the model is written into the windows: their
// notifications meanwhile are echoes, not the user's.
class Pushing {
public:
    // Holds a reference to the form's counter, so the destructor restores the count even when the
    // guarded code throws; guards nest, each adding one.
    explicit Pushing(FormPeerWin32& form) : count_(form.push_count()) { ++count_; }
    Pushing(const Pushing&) = delete;
    Pushing& operator=(const Pushing&) = delete;
    ~Pushing() { --count_; }

private:
    int& count_;
};

// A peer that knows its control's type.
template <class T>
class PeerOf : public ControlPeer {
public:
    using Model = T;
    // The model is the same control that ControlPeer receives, typed as T; make casts it before
    // the peer is built.
    PeerOf(FormPeerWin32& form, T& control) : ControlPeer(form, control), model_(control) {}

protected:
    T& model() const { return model_; }

private:
    T& model_;
};

// Labels, group boxes: a caption only.
class StaticPeer final : public ControlPeer {
public:
    // The window class and style come from make_control_peer: STATIC for labels, BUTTON with
    // BS_GROUPBOX for group boxes.
    StaticPeer(FormPeerWin32& form, Control& control, const wchar_t* cls, DWORD style)
        : ControlPeer(form, control), cls_(cls), style_(style) {}

private:
    void create_windows() override { add_window(cls_, widen(control().text()), style_, 0, control().client_bounds()); }
    const wchar_t* cls_;
    DWORD style_;
};

class ButtonPeer final : public PeerOf<Button> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        // Only the default-button flag is handled here; BM_SETSTYLE with TRUE redraws the button
        // at once, so the default border appears or disappears.
        if (what != Property::Style) return ControlPeer::update(what);
        SendMessageW(main(), BM_SETSTYLE, style(), TRUE);
    }
    HWND focus_window() const override { return main(); }
    void on_command(WORD code, HWND, int) override {
        // A click reaches the model as user_click through the form's user_action.
        if (code == BN_CLICKED) form().user_action([this] { model().user_click(); });
    }

private:
    DWORD style() const { return model().is_default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; }
    void create_windows() override { add_window(L"BUTTON", widen(model().text()), WS_TABSTOP | style(), 0, model().client_bounds()); }
};

class CheckBoxPeer final : public PeerOf<CheckBox> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        // A Checked update writes the model's state under Pushing, so the resulting notification
        // counts as an echo.
        if (what != Property::Checked) return ControlPeer::update(what);
        const Pushing pushing(form());
        SendMessageW(main(), BM_SETCHECK, check_state(model().checked()), 0);
    }
    HWND focus_window() const override { return main(); }
    void on_command(WORD code, HWND, int) override {
        if (code == BN_CLICKED) form().user_action([this] { model().user_click(); });
    }

private:
    void create_windows() override {
        // BS_CHECKBOX, unlike BS_AUTOCHECKBOX, does not toggle itself on a click, so the tick
        // changes only when the model's checked state is written back.
        add_window(L"BUTTON", widen(model().text()), WS_TABSTOP | BS_CHECKBOX, 0, model().client_bounds());
        // create_windows runs inside the Pushing of ControlPeer::create, so this first tick needs
        // no guard of its own.
        SendMessageW(main(), BM_SETCHECK, check_state(model().checked()), 0);
    }
};

// A frame with the group's caption and one radio button per item.
class RadioGroupPeer final : public PeerOf<RadioGroup> {
public:
    using PeerOf::PeerOf;
    // windows()[0] is the group frame and windows()[i] is the radio button of item i - 1; every
    // case below relies on that layout.
    void update(Property what) override {
        switch (what) {
        case Property::Items:
            build_items();
            // The rebuilt buttons are new windows, so the font has to be applied again.
            apply_font();
            return;
        case Property::ItemIndex:
        case Property::Checked: {
            const Pushing pushing(form());
            // Ticks exactly the button whose item equals item_index; with item_index -1, or an
            // index past the last item, every button is cleared.
            for (size_t i = 1; i < windows().size(); ++i) {
                SendMessageW(windows()[i], BM_SETCHECK, check_state(static_cast<int>(i - 1) == model().item_index()), 0);
            }
            return;
        }
        case Property::Style:
            // A style change only lays the buttons out again; they are not rebuilt.
            layout_items();
            return;
        default:
            return ControlPeer::update(what);
        }
    }
    void place() override {
        // The buttons' positions derive from the group's bounds, so they must follow after the
        // frame moves.
        ControlPeer::place();
        layout_items();
    }
    HWND focus_window() const override {
        // With no items there is no button to focus.
        if (windows().size() < 2) return nullptr;
        const int index = model().item_index();
        // Focuses the ticked button, or the first one when none is ticked: with three items and
        // item_index 1 this picks windows()[2]; with item_index -1 or 3, windows()[1].
        const size_t at = index >= 0 && index < static_cast<int>(windows().size()) - 1 ? static_cast<size_t>(index) + 1 : 1;
        return windows()[at];
    }
    void on_command(WORD code, HWND, int item) override {
        // Only notifications with a non-negative item, the index build_items gives each radio
        // button, select an item.
        if (code == BN_CLICKED && item >= 0) form().user_action([this, item] { model().user_select(item); });
    }

private:
    void create_windows() override {
        add_window(L"BUTTON", widen(model().text()), BS_GROUPBOX, 0, model().client_bounds());
        build_items();
    }

    void build_items() {
        // Keeps only the frame, so the new buttons are added at indices that line up with the
        // items again.
        remove_windows_after(1);
        const Pushing pushing(form());
        for (size_t i = 0; i < model().items().size(); ++i) {
            // Only the first button carries WS_TABSTOP and WS_GROUP, so the buttons form one group
            // reached by a single tab stop.
            const DWORD first = i == 0 ? WS_TABSTOP | WS_GROUP : 0;
            // Bounds are left empty here; layout_items places every button once all of them exist.
            HWND h = add_window(L"BUTTON", widen(model().items()[i]), BS_RADIOBUTTON | first, 0, {}, static_cast<int>(i));
            SendMessageW(h, BM_SETCHECK, check_state(static_cast<int>(i) == model().item_index()), 0);
        }
        layout_items();
    }

    // Items fill the group below its caption, column by column, in equal rows.
    void layout_items() {
        const Rect r = model().client_bounds();
        const int count = static_cast<int>(windows().size()) - 1;
        if (count <= 0) return;
        // Capping the columns at the item count avoids empty columns: 2 items with 3 columns are
        // laid out in 2.
        const int columns = std::min(model().columns(), count);
        // Example: 5 items in 2 columns give rows = (5 + 1) / 2 = 3; since col = i / rows, items 0
        // to 2 fill the first column and items 3 and 4 the second.
        const int rows = (count + columns - 1) / columns;
        // Buttons start 16 pixels below the frame's top, under its caption, with 8 pixels kept at
        // the left and 4 at the right and bottom.
        const int top = r.top + 16;
        // Height and width never drop below 1, so a very small group still gets positive sizes.
        const int height = std::max(1, r.bottom() - 4 - top);
        const int left = r.left + 8;
        const int width = std::max(1, r.right() - 4 - left);
        const int row_h = height / rows;
        const int col_w = width / columns;
        // A control font height of 0 means the control uses the form's font height.
        const int font_h = model().font().height != 0 ? model().font().height : model().form().font_height();
        // Example: height 90 over 3 rows gives row_h 30; with a font height of 13, item_h =
        // min(30, 21) = 21, and each button is centred down by (30 - 21) / 2 = 4 pixels.
        const int item_h = std::min(row_h, font_h + 8);
        for (int i = 0; i < count; ++i) {
            const int col = i / rows;
            const int row = i % rows;
            // col_w - 2 leaves a 2-pixel gap between columns.
            MoveWindow(windows()[static_cast<size_t>(i) + 1], left + col * col_w, top + row * row_h + (row_h - item_h) / 2, col_w - 2,
                       item_h, TRUE);
        }
    }
};

class ComboBoxPeer final : public PeerOf<ComboBox> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        switch (what) {
        case Property::Text:
            // Only an editable drop-down shows free text; the text of a drop-down list comes from
            // its selection, so it is not written.
            if (model().style() == ComboBox::Style::DropDown) set_text_quietly(main(), model().text());
            return;
        case Property::Items:
            fill();
            return;
        case Property::ItemIndex:
        case Property::Checked: {
            const Pushing pushing(form());
            // An item_index of -1 becomes the CB_SETCURSEL value that clears the selection.
            SendMessageW(main(), CB_SETCURSEL, static_cast<WPARAM>(model().item_index()), 0);
            return;
        }
        // Style changes are ignored because the drop-down kind is fixed when the window is
        // created.
        case Property::Style:
            return;
        default:
            return ControlPeer::update(what);
        }
    }
    void place() override {
        const Rect r = model().client_bounds();
        // Uses the same extra list height as at creation; the base place() would size the window
        // to the bounds alone and leave no room for the list.
        MoveWindow(main(), r.left, r.top, r.width, r.height + kComboListHeight, TRUE);
    }
    HWND focus_window() const override { return main(); }
    void on_command(WORD code, HWND from, int) override {
        // Notifications caused by CB_RESETCONTENT, CB_SETCURSEL or text writes under Pushing are
        // dropped here, so the model hears only the user.
        if (form().push_count() != 0) return;
        if (code == CBN_SELCHANGE) {
            const auto sel = static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0));
            // CB_GETCURSEL gives -1 when nothing is selected, and that is not passed on.
            if (sel >= 0) form().user_action([this, sel] { model().user_select(sel); });
        } else if (code == CBN_EDITCHANGE) {
            const std::string text = narrow(window_text(from));
            form().user_action([this, &text] { model().user_type(text); });
        }
    }

private:
    void create_windows() override {
        const Rect r = model().client_bounds();
        // The DropDown style gets an editable field that scrolls horizontally; any other style
        // gets a list the user can only pick from.
        const DWORD kind = model().style() == ComboBox::Style::DropDown ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST;
        add_window(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | kind, 0, {r.left, r.top, r.width, r.height + kComboListHeight});
        fill();
    }

    void fill() {
        const Pushing pushing(form());
        // Refills from scratch, adding the items in model order so that list indices equal model
        // indices, then selects the model's index again.
        SendMessageW(main(), CB_RESETCONTENT, 0, 0);
        for (const auto& item : model().items()) {
            const std::wstring w = widen(item);
            SendMessageW(main(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
        }
        SendMessageW(main(), CB_SETCURSEL, static_cast<WPARAM>(model().item_index()), 0);
        if (model().style() == ComboBox::Style::DropDown) {
            SetWindowTextW(main(), widen(model().text()).c_str());
            SendMessageW(main(), CB_LIMITTEXT, static_cast<WPARAM>(model().max_length()), 0);
        }
    }
};

class EditPeer final : public PeerOf<Edit> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        // A Style update applies read-only and the length limit together, since either one may
        // have changed.
        if (what != Property::Style) return ControlPeer::update(what);
        SendMessageW(main(), EM_SETREADONLY, model().read_only() ? TRUE : FALSE, 0);
        SendMessageW(main(), EM_LIMITTEXT, static_cast<WPARAM>(model().max_length()), 0);
    }
    HWND focus_window() const override { return main(); }
    bool selects_text_on_focus() const override { return true; }
    void on_command(WORD code, HWND from, int) override {
        // EN_CHANGE also follows programmatic text writes, so changes made while pushing are
        // ignored.
        if (code != EN_CHANGE || form().push_count() != 0) return;
        const std::string text = narrow(window_text(from));
        // A text equal to the model's is not sent to it again.
        if (text != model().text()) form().user_action([this, &text] { model().user_type(text); });
    }

private:
    void create_windows() override {
        // ES_AUTOHSCROLL lets the text run past the box width; WS_EX_CLIENTEDGE gives the sunken
        // border.
        add_window(L"EDIT", widen(model().text()), WS_TABSTOP | ES_AUTOHSCROLL | (model().read_only() ? ES_READONLY : 0), WS_EX_CLIENTEDGE,
                   model().client_bounds());
        // The length limit has no creation style, so it is sent once the window exists.
        SendMessageW(main(), EM_LIMITTEXT, static_cast<WPARAM>(model().max_length()), 0);
    }
};

// An edit and its arrows; the arrows only report presses, the model keeps the value.
class SpinEditPeer final : public PeerOf<SpinEdit> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        if (what != Property::Text) return ControlPeer::update(what);
        // While the user types, the text stays as typed; it is brought in line on leaving.
        if (GetFocus() != main()) set_text_quietly(main(), model().text());
    }
    void place() override {
        const Rect r = model().client_bounds();
        // Splits the bounds: with a width of 100 the edit is 83 wide and the arrows take the last
        // 17 pixels.
        MoveWindow(main(), r.left, r.top, r.width - kSpinArrowsWidth, r.height, TRUE);
        MoveWindow(windows()[1], r.right() - kSpinArrowsWidth, r.top, kSpinArrowsWidth, r.height, TRUE);
    }
    HWND focus_window() const override { return main(); }
    bool selects_text_on_focus() const override { return true; }
    void on_command(WORD code, HWND from, int) override {
        // Typing reaches the model on every change; unlike EditPeer, the text is not first
        // compared with the model's.
        if (code == EN_CHANGE && form().push_count() == 0) {
            const std::string text = narrow(window_text(from));
            form().user_action([this, &text] { model().user_type(text); });
        } else if (code == EN_KILLFOCUS) {
            // On leaving, the edit shows the model's text again, so whatever was typed gives way
            // to the model's value.
            set_text_quietly(from, model().text());
        }
    }
    LRESULT on_notify(const NMHDR& header) override {
        // Only the arrows' position-change notification is handled; anything else returns 0.
        if (header.code != static_cast<UINT>(UDN_DELTAPOS)) return 0;
        const auto& ud = reinterpret_cast<const NMUPDOWN&>(header);
        // Only the sign of iDelta is used, so one press always steps by one whatever the arrows'
        // acceleration.
        const int steps = ud.iDelta > 0 ? 1 : -1;
        form().user_action([this, steps] { model().user_step(steps); });
        // The edit is refreshed here because the focus may still be in it, and update(Text) skips
        // the text while it is.
        set_text_quietly(main(), model().text());
        return 1;  // the arrows keep their own position: the model holds the value
    }

private:
    void create_windows() override {
        const Rect r = model().client_bounds();
        add_window(L"EDIT", widen(model().text()), WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, {r.left, r.top, r.width - kSpinArrowsWidth, r.height});
        HWND arrows = add_window(UPDOWN_CLASSW, L"", 0, 0, {r.right() - kSpinArrowsWidth, r.top, kSpinArrowsWidth, r.height});
        // Because on_notify returns 1, the arrows stay at position 0, and this wide range keeps
        // both arrows pressable.
        SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(-1000), 1000);
        SendMessageW(arrows, UDM_SETPOS32, 0, 0);
    }
};

// A bevelled box with a centred caption, drawn by the form.
class PanelPeer final : public PeerOf<Panel> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        // Other properties take the generic path; text and style changes both end in a repaint of
        // the owner-drawn window.
        if (what != Property::Text && what != Property::Style) return ControlPeer::update(what);
        // Drawn by the form; the window keeps the text too, for screen readers and automation.
        if (what == Property::Text) set_text_quietly(main(), model().text());
        // FALSE because on_draw fills the whole item itself, so no background erase is needed.
        InvalidateRect(main(), nullptr, FALSE);
    }
    void on_draw(const DRAWITEMSTRUCT& dis) override {
        RECT rc = dis.rcItem;
        FillRect(dis.hDC, &rc, GetSysColorBrush(COLOR_BTNFACE));
        // Background first, then a raised or sunken edge unless the bevel is None, then the
        // caption on top.
        if (model().bevel() != Panel::Bevel::None) {
            DrawEdge(dis.hDC, &rc, model().bevel() == Panel::Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
        }
        const Selected font(dis.hDC, form().font_of(model()));
        SetBkMode(dis.hDC, TRANSPARENT);
        // A panel that is not usable draws its caption in the system grey text colour instead of
        // its font colour.
        SetTextColor(dis.hDC, model().usable() ? ref(model().font().color) : GetSysColor(COLOR_GRAYTEXT));
        const std::wstring text = widen(model().text());
        // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
        DrawTextW(dis.hDC, text.c_str(), static_cast<int>(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

private:
    // SS_OWNERDRAW leaves all drawing to on_draw; SS_NOTIFY lets the static send click
    // notifications.
    void create_windows() override { add_window(L"STATIC", widen(model().text()), SS_OWNERDRAW | SS_NOTIFY, 0, model().client_bounds()); }
};

class PicturePeer final : public PeerOf<Picture> {
public:
    using PeerOf::PeerOf;
    // Drawn off screen, then copied, so that a repaint never flickers.
    void on_draw(const DRAWITEMSTRUCT& dis) override {
        const int w = dis.rcItem.right - dis.rcItem.left;
        const int h = dis.rcItem.bottom - dis.rcItem.top;
        // An empty or inverted item rectangle draws nothing, which also avoids a zero-sized
        // bitmap.
        if (w <= 0 || h <= 0) return;
        const MemoryDc mem(dis.hDC);
        // The bitmap is made compatible with the target DC, not the memory DC, so it has the
        // target's colour depth rather than a single colour plane.
        const GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dis.hDC, w, h));
        const Selected selected(mem.get(), bitmap.get());
        {
            GdiCanvas canvas(mem.get(), {w, h});
            // Prefilling with the face colour means a painter that draws nothing leaves a plain
            // face.
            canvas.fill(colors::face);
            try {
                model().paint(canvas);
            } catch (...) {
                // A failing painter leaves an empty picture; a message box here would repaint for ever.
                canvas.fill(colors::face);
            }
        }
        // Copies the whole off-screen picture to the item's origin in one operation.
        BitBlt(dis.hDC, dis.rcItem.left, dis.rcItem.top, w, h, mem.get(), 0, 0, SRCCOPY);
    }

private:
    void create_windows() override { add_window(L"STATIC", widen(model().text()), SS_OWNERDRAW | SS_NOTIFY, 0, model().client_bounds()); }
};

class PageControlPeer final : public PeerOf<PageControl> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        switch (what) {
        case Property::Items:
            // Rebuilds every tab from the pages' captions.
            fill_tabs();
            return;
        case Property::ActivePage: {
            const Pushing pushing(form());
            // Moves the tab strip under Pushing, then has the form refresh control states through
            // this peer.
            SendMessageW(main(), TCM_SETCURSEL, static_cast<WPARAM>(model().active_index()), 0);
            form().refresh_states(*this);
            return;
        }
        case Property::Style:
            return;
        default:
            return ControlPeer::update(what);
        }
    }
    HWND focus_window() const override { return main(); }
    LRESULT on_notify(const NMHDR& header) override {
        // Tab changes made by TCM_SETCURSEL under Pushing are ignored; only a TCN_SELCHANGE coming
        // from the user is acted on.
        if (header.code != static_cast<UINT>(TCN_SELCHANGE) || form().push_count() != 0) return 0;
        const auto sel = static_cast<int>(SendMessageW(main(), TCM_GETCURSEL, 0, 0));
        form().user_action([this, sel] { model().user_select(sel); });
        // If the model kept another page than the one clicked, the tab strip is set back to the
        // model's active page.
        if (model().active_index() != sel) update(Property::ActivePage);
        return 0;
    }
    // The tabs show the pages' captions.
    void fill_tabs() {
        const Pushing pushing(form());
        SendMessageW(main(), TCM_DELETEALLITEMS, 0, 0);
        for (size_t i = 0; i < model().pages().size(); ++i) {
            std::wstring caption = widen(model().pages()[i]->text());
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            // pszText takes a non-const pointer, hence the local wide string.
            item.pszText = caption.data();
            SendMessageW(main(), TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        // Tabs are inserted in page order, so tab i is page i and the model's active index can
        // select directly.
        SendMessageW(main(), TCM_SETCURSEL, static_cast<WPARAM>(model().active_index()), 0);
    }

private:
    void create_windows() override {
        // Button-style tabs are chosen only at creation, which is why update ignores Style.
        const DWORD style = WS_TABSTOP | (model().style() == PageControl::Style::Buttons ? TCS_BUTTONS : 0);
        add_window(WC_TABCONTROLW, L"", style, 0, model().client_bounds());
        fill_tabs();
    }
};

// The page's face, above the page control's own (themed, lighter) body and below the page's
// controls: they are painted with the dialog face colour. Its caption is its page control's tab.
class TabSheetPeer final : public PeerOf<TabSheet> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        if (what != Property::Text) return ControlPeer::update(what);
        // A page's caption is its tab, so the page control's peer, when it has one of that type,
        // refills all its tabs.
        if (auto* pages = dynamic_cast<PageControlPeer*>(form().peer_of(model().page_control()))) pages->fill_tabs();
    }

private:
    // No text: the page's caption is shown on its tab, not in this window.
    void create_windows() override { add_window(L"STATIC", L"", 0, 0, model().client_bounds()); }
};

class ProgressBarPeer final : public PeerOf<ProgressBar> {
public:
    using PeerOf::PeerOf;
    void update(Property what) override {
        switch (what) {
        case Property::Range:
            SendMessageW(main(), PBM_SETRANGE32, static_cast<WPARAM>(model().min()), model().max());
            // The position is sent again after the range, so that the bar shows the model's
            // position within the new range.
            SendMessageW(main(), PBM_SETPOS, static_cast<WPARAM>(model().position()), 0);
            return;
        case Property::Value:
            SendMessageW(main(), PBM_SETPOS, static_cast<WPARAM>(model().position()), 0);
            return;
        // The smooth style is set only at creation; later Style changes are not applied.
        case Property::Style:
            return;
        default:
            return ControlPeer::update(what);
        }
    }

private:
    void create_windows() override {
        add_window(PROGRESS_CLASSW, L"", model().smooth() ? PBS_SMOOTH : 0, 0, model().client_bounds());
        SendMessageW(main(), PBM_SETRANGE32, static_cast<WPARAM>(model().min()), model().max());
        SendMessageW(main(), PBM_SETPOS, static_cast<WPARAM>(model().position()), 0);
    }
};

template <class P>
std::unique_ptr<ControlPeer> make(FormPeerWin32& form, Control& c) {
    // Requires c to really be a P::Model; make_control_peer picks P from the control's kind, so
    // the cast matches it.
    return std::make_unique<P>(form, static_cast<typename P::Model&>(c));
}

}  // namespace

void ControlPeer::create() {
    // Shown by the form once every window exists and has its font, as `apply_state` does.
    shown_ = false;
    // Starting from the model's enabled state lets add_window create the windows of an unusable
    // control already disabled.
    enabled_ = control_.usable();
    created_ = true;
    // create_windows runs under Pushing, so notifications fired while the windows are created and
    // filled count as echoes.
    const Pushing pushing(form_);
    create_windows();
}

void ControlPeer::update(Property what) {
    // Generic handling of the properties a subclass does not take over; Visible, Enabled, Bounds
    // and the rest do nothing here.
    switch (what) {
    case Property::Text:
        // With no main window yet there is nothing to write.
        if (main() != nullptr) set_text_quietly(main(), control_.text());
        return;
    case Property::Font:
        apply_font();
        // TRUE erases the background, since text in the new font may cover less area than before.
        if (main() != nullptr) InvalidateRect(main(), nullptr, TRUE);
        return;
    case Property::Hint:
        apply_hint();
        return;
    case Property::Picture:
        // FALSE: owner-drawn panels and pictures repaint their whole area themselves.
        if (main() != nullptr) InvalidateRect(main(), nullptr, FALSE);
        return;
    default:
        return;
    }
}

void ControlPeer::apply_state() {
    const bool show = control_.showing();
    const bool enable = control_.usable();
    // Touches the windows only when the state differs from the one last applied; the flags change
    // after the loop, so every window of the control gets the same change.
    for (HWND h : windows_) {
        // SW_SHOWNA shows a window without activating it.
        if (show != shown_) ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
        if (enable != enabled_) EnableWindow(h, enable ? TRUE : FALSE);
    }
    shown_ = show;
    enabled_ = enable;
}

void ControlPeer::place() {
    const Rect r = control_.client_bounds();
    // The default case: the main window alone takes the control's bounds; peers with several
    // windows or extra height override this.
    MoveWindow(main(), r.left, r.top, r.width, r.height, TRUE);
}

void ControlPeer::apply_font() {
    HFONT font = form_.font_of(control_);
    // TRUE asks each window to redraw at once in the new font.
    for (HWND h : windows_) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void ControlPeer::apply_hint() {
    if (main() != nullptr) form_.set_tooltip(main(), control_.hint());
}

HWND ControlPeer::add_window(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex_style, Rect r, int item) {
    // New windows take the peer's current visible and enabled flags, so windows added later, such
    // as rebuilt radio buttons, match those already there.
    const DWORD state = (shown_ ? WS_VISIBLE : 0) | (enabled_ ? 0 : WS_DISABLED);
    // item goes to the form along with the window; RadioGroupPeer::on_command receives it back as
    // the button's item index.
    HWND h = form_.create_child(*this, cls, text, style | state, ex_style, r, item);
    windows_.push_back(h);
    return h;
}

void ControlPeer::remove_windows_after(size_t keep) {
    // Destroys from the back so the kept windows keep their indices; keep 1 leaves only the main
    // window.
    while (windows_.size() > keep) {
        form_.destroy_child(windows_.back());
        windows_.pop_back();
    }
}

void ControlPeer::set_text_quietly(HWND hwnd, const std::string& text) {
    const std::wstring w = widen(text);
    // An unchanged text is skipped, so no change notification and no redraw follow.
    if (window_text(hwnd) == w) return;
    // The write runs under Pushing, so its change notification is taken as an echo.
    const Pushing pushing(form_);
    SetWindowTextW(hwnd, w.c_str());
}

std::unique_ptr<ControlPeer> make_control_peer(FormPeerWin32& form, Control& c) {
    // Each control kind maps to its peer; labels and group boxes share StaticPeer with a different
    // window class and style.
    switch (c.kind()) {
    case ControlKind::Label:
        return std::make_unique<StaticPeer>(form, c, L"STATIC", SS_LEFT | SS_NOTIFY);
    case ControlKind::GroupBox:
        return std::make_unique<StaticPeer>(form, c, L"BUTTON", BS_GROUPBOX);
    case ControlKind::Button:
        return make<ButtonPeer>(form, c);
    case ControlKind::CheckBox:
        return make<CheckBoxPeer>(form, c);
    case ControlKind::RadioGroup:
        return make<RadioGroupPeer>(form, c);
    case ControlKind::ComboBox:
        return make<ComboBoxPeer>(form, c);
    case ControlKind::Edit:
        return make<EditPeer>(form, c);
    case ControlKind::SpinEdit:
        return make<SpinEditPeer>(form, c);
    case ControlKind::Panel:
        return make<PanelPeer>(form, c);
    case ControlKind::Picture:
        return make<PicturePeer>(form, c);
    case ControlKind::PageControl:
        return make<PageControlPeer>(form, c);
    case ControlKind::TabSheet:
        return make<TabSheetPeer>(form, c);
    case ControlKind::ProgressBar:
        return make<ProgressBarPeer>(form, c);
    }
    // A kind with no case above raises logic_error naming the control.
    throw std::logic_error("no native peer for control " + c.name());
}

}  // namespace vexa::ui::win32
