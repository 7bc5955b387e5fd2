/*
 * A background thread stands in for a user: every 100 ms it looks at the visible top-level windows
 * of this process and answers each one by its caption or class. It handles the orientation dialog,
 * the flip question, the search window, common file dialogs and message boxes, and it replays the
 * script's actions in the configuration dialog. handled_ makes sure each window is answered only
 * once. Other threads queue file names and collect the noted events through the locked methods.
 * While a configuration step is still running, sweep answers the dialogs that step opened.
 */
#include "person.h"

#include <algorithm>
#include <chrono>
#include <commctrl.h>
#include <utility>

#include "picture_request.h"
#include "utf8.h"
#include "window_walk.h"

namespace host {

namespace {

// Returns the first window from children(parent) whose text matches exactly, or null when none
// does; click ignores null.
HWND child_with_text(HWND parent, const std::wstring& text) {
    for (HWND h : children(parent))
        if (text_of(h) == text) return h;
    return nullptr;
}

void pause_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

void click(HWND button) {
    // The click is posted, so it returns at once even if the button's handler opens a modal window
    // that this same thread must then answer.
    if (button != nullptr) PostMessageW(button, BM_CLICK, 0, 0);
}

// The toolkit marks each native window of a control with the property "vexa:" + its name.
std::vector<HWND> named_children(HWND parent, const std::wstring& name) {
    const std::wstring property = L"vexa:" + name;
    std::vector<HWND> found;
    for (HWND h : children(parent))
        if (GetPropW(h, property.c_str()) != nullptr) found.push_back(h);
    return found;
}

// When several windows carry the name, the first one found is used.
HWND named_child(HWND parent, const std::wstring& name) {
    const auto found = named_children(parent, name);
    return found.empty() ? nullptr : found.front();
}

// collect_window fills the list through EnumWindows; only visible windows owned by this process
// are kept.
std::vector<HWND> process_windows() {
    std::vector<HWND> windows;
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
    std::vector<HWND> mine;
    const DWORD process = GetCurrentProcessId();
    for (HWND w : windows) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == process && IsWindowVisible(w)) mine.push_back(w);
    }
    return mine;
}

// Tells a control's parent window that the user acted on it, as the control itself would.
void notify_command(HWND control, WORD code) {
    // The control ID goes in the low word and the notification code in the high word. The message
    // is sent, so the parent's handler has run by the time this returns.
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// The file name box of a common open or save dialog (the combo box of the Explorer style, or the
// edit of the older one).
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;

// Either file name box is enough to treat a dialog-class window as a file dialog.
bool is_file_dialog(HWND window) {
    return GetDlgItem(window, kFileNameCombo) != nullptr || GetDlgItem(window, kFileNameEdit) != nullptr;
}

// Masking with BS_TYPEMASK keeps only the button kind, so the comparisons match the exact type
// constants.
LONG button_type(HWND h) { return GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK; }

// Win32 class names are case-insensitive, so they are compared that way.
bool is_class(HWND h, const wchar_t* name) { return _wcsicmp(class_of(h).c_str(), name) == 0; }

// How wide a label's text is drawn in its font, against the label's own width; empty when it fits.
std::string overflow_of(HWND label) {
    const std::wstring text = text_of(label);
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    // Without a device context, the label is reported as fitting.
    if (dc == nullptr) return {};
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    // The label's own font is selected so the text is measured as drawn. A null font leaves the
    // context's default font in place.
    const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The previous font is put back before the context is released.
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(label, dc);
    const LONG width = client.right - client.left, height = client.bottom - client.top;
    // The text is measured as a single line. For example, text 120x16 in a 100x16 label gives
    // "120x16 px pour 100x16 px".
    if (size.cx <= width && size.cy <= height) return {};
    return std::to_string(size.cx) + "x" + std::to_string(size.cy) + " px pour " + std::to_string(width) + "x" +
           std::to_string(height) + " px";
}

long long ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// thread_ is the last member, so script_, mutex_ and the lists already exist when run starts on
// the new thread.
Person::Person(PersonScript script) : script_(std::move(script)), thread_([this](std::stop_token s) { run(s); }) {}

// The stop is only checked at the top of run's loop, so join can wait for a configuration script
// that is still running.
Person::~Person() {
    thread_.request_stop();
    thread_.join();
}

std::vector<std::string> Person::take_events() {
    const std::lock_guard lock(mutex_);
    // The list is handed over and emptied under the lock, so each event is returned only once.
    return std::exchange(events_, {});
}

void Person::answer_next_file_dialog(std::wstring path) {
    const std::lock_guard lock(mutex_);
    // Paths are used first-in, first-out by look, one per file dialog.
    file_answers_.push_back(std::move(path));
}

void Person::note(const std::string& line) {
    const std::lock_guard lock(mutex_);
    events_.push_back(line);
}

void Person::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        for (HWND w : process_windows()) look(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void Person::sweep(HWND busy) {
    // The busy dialog is skipped, and only dialog-class windows are looked at, so messages and
    // file dialogs are answered while a step is still in progress.
    for (HWND w : process_windows())
        if (w != busy && class_of(w) == L"#32770") look(w);
}

// Notes what a control shows: "lecture de NAME : « text »" for an edit, a spin edit or a label,
// "coché" / "non coché" for a check box, "choix « item »" for a radio group, "entrée N" for a list.
void Person::read_control(HWND dialog, const std::wstring& name) {
    const std::vector<HWND> windows = named_children(dialog, name);
    const std::string head = "lecture de " + utf8(name) + " : ";
    std::vector<HWND> radios;
    for (HWND h : windows)
        if (is_class(h, L"Button") && button_type(h) == BS_RADIOBUTTON) radios.push_back(h);
    // In a radio group, the last checked button wins; with none checked, "aucun choix" is noted.
    if (!radios.empty()) {
        std::string chosen = "aucun choix";
        for (HWND h : radios)
            if (SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) chosen = "choix « " + utf8(text_of(h)) + " »";
        note(head + chosen);
        return;
    }
    HWND target = windows.front();
    // An edit window is preferred, so a spin edit reports its text rather than its arrows.
    for (HWND h : windows)
        if (is_class(h, L"Edit")) target = h;
    if (is_class(target, L"Button") && button_type(target) == BS_CHECKBOX) {
        note(head + (SendMessageW(target, BM_GETCHECK, 0, 0) == BST_CHECKED ? "coché" : "non coché"));
    } else if (is_class(target, L"ComboBox")) {
        // When nothing is selected, CB_GETCURSEL returns CB_ERR, which is noted as "entrée -1".
        note(head + "entrée " + std::to_string(static_cast<int>(SendMessageW(target, CB_GETCURSEL, 0, 0))));
    } else if (is_class(target, PROGRESS_CLASSW)) {
        note(head + std::to_string(static_cast<int>(SendMessageW(target, PBM_GETPOS, 0, 0))));
    } else {
        note(head + "« " + utf8(text_of(target)) + " »");
        if (is_class(target, L"Static")) {
            const std::string overflow = overflow_of(target);
            if (!overflow.empty()) note("texte rogné dans " + utf8(name) + " : " + overflow);
        }
    }
}

// Clicks and waits for the click's handler to return: the dialog's own thread runs it, so the
// sent click comes back once the action is over.
void Person::press(HWND dialog, HWND button, const std::wstring& name, int limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    DWORD_PTR ignored = 0;
    // SendMessageTimeoutW returns 0 when the handler has not returned within limit_ms.
    const bool ended =
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit_ms), &ignored) != 0;
    note("clic sur " + utf8(name) + " (« " + utf8(text_of(button)) + " »), " +
         (ended ? "action finie" : "action pas finie après " + std::to_string(ms_since(start)) + " ms"));
    // If the action has not ended, sweep answers any box it opened right away.
    if (!ended) sweep(dialog);
}

void Person::await_file_dialog(HWND dialog, int limit_ms) {
    // Each call raises the target by one, and look raises the answered count for every file
    // dialog, whether it was answered or cancelled. After two awaits and one answer, this loop
    // runs until one more dialog has been dealt with. Both counters are touched only on the
    // person's thread.
    ++file_dialogs_awaited_;
    const auto start = std::chrono::steady_clock::now();
    while (file_dialogs_answered_ < file_dialogs_awaited_ && ms_since(start) < limit_ms) {
        sweep(dialog);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (file_dialogs_answered_ < file_dialogs_awaited_)
        note("aucun dialogue de fichier en " + std::to_string(limit_ms) + " ms");
}

void Person::work_in_config_dialog(HWND dialog) {
    // The dialog is recorded first, so later passes of run do not start the script again.
    handled_.push_back(dialog);
    note("dialogue de configuration : « " + utf8(text_of(dialog)) + " »");
    // Let the dialog finish showing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const DialogAction& a : script_.config_actions) {
        // The dialog may close partway through, for example after an OK; the script stops there.
        if (!IsWindow(dialog)) {
            note("le dialogue s'est fermé avant la fin du script");
            return;
        }
        HWND target = a.control.empty() ? nullptr : named_child(dialog, a.control);
        // A missing control is noted and its step skipped, together with that step's pause and
        // sweep.
        if (!a.control.empty() && target == nullptr) {
            note("contrôle introuvable : " + utf8(a.control));
            continue;
        }
        switch (a.kind) {
        case DialogAction::Kind::Page: {
            HWND tabs = named_child(dialog, L"PageControl1");
            if (tabs == nullptr) {
                note("onglets introuvables");
                break;
            }
            // TCM_SETCURSEL sends no TCN_SELCHANGE, so the notification is sent by hand to make
            // the dialog switch pages.
            SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(a.index), 0);
            NMHDR hdr{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
            SendMessageW(GetParent(tabs), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
            wchar_t caption[128] = {};
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = caption;
            // The limit of 127 leaves room for the terminating zero in the 128-character buffer.
            item.cchTextMax = 127;
            SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(a.index), reinterpret_cast<LPARAM>(&item));
            note("onglet « " + utf8(caption) + " »");
            break;
        }
        case DialogAction::Kind::Type:
            // A spin edit has two windows: the text goes to its edit, not to its arrows.
            for (HWND h : named_children(dialog, a.control))
                if (_wcsicmp(class_of(h).c_str(), L"Edit") == 0) target = h;
            SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a.value.c_str()));
            note("saisie de « " + utf8(a.value) + " » dans " + utf8(a.control));
            break;
        case DialogAction::Kind::Click:
            // The click is posted and not awaited, unlike Press.
            click(target);
            note("clic sur " + utf8(a.control) + " (« " + utf8(text_of(target)) + " »)");
            break;
        case DialogAction::Kind::Pick: {
            HWND item = nullptr;
            // If several items carry the text, the last one is clicked; if none does, the click is
            // skipped and noted.
            for (HWND h : named_children(dialog, a.control))
                if (text_of(h) == a.value) item = h;
            click(item);
            note(std::string(item ? "choix de « " : "choix introuvable : « ") + utf8(a.value) + " » dans " + utf8(a.control));
            break;
        }
        case DialogAction::Kind::Select:
            SendMessageW(target, CB_SETCURSEL, static_cast<WPARAM>(a.index), 0);
            // CB_SETCURSEL raises no notification itself, so the dialog is told of the change as a
            // user's choice would tell it.
            notify_command(target, CBN_SELCHANGE);
            note("choix de l'entrée " + std::to_string(a.index) + " dans " + utf8(a.control));
            break;
        case DialogAction::Kind::Wait:
            if (!a.value.empty()) request_picture(utf8(a.value), dialog, pause_a_moment);
            std::this_thread::sleep_for(std::chrono::milliseconds(a.index));
            break;
        case DialogAction::Kind::Read:
            read_control(dialog, a.control);
            break;
        case DialogAction::Kind::Press:
            press(dialog, target, a.control, a.index);
            break;
        case DialogAction::Kind::AwaitFile:
            await_file_dialog(dialog, a.index);
            break;
        case DialogAction::Kind::Await:
            await_control(dialog, target, a);
            break;
        }
        // There is a pause of at least 300 ms between steps; with pause_ms at 2000 it is 500 ms.
        // The sweep then answers boxes that the step opened.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(300, script_.pause_ms / 4)));
        sweep(dialog);
    }
}

void Person::await_control(HWND dialog, HWND control, const DialogAction& a) {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::milliseconds(a.index);
    // With no value, the step waits for the control to be enabled; with a value, it waits for the
    // control's text to equal it.
    const auto done = [&] { return a.value.empty() ? IsWindowEnabled(control) != FALSE : text_of(control) == a.value; };
    while (!done() && std::chrono::steady_clock::now() < limit) {
        sweep(dialog);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string what = a.value.empty() ? " actif" : " affiche « " + utf8(a.value) + " »";
    // The check is made once more here, so a change that lands right at the limit still counts.
    note(utf8(a.control) + what + (done() ? "" : " : non, après " + std::to_string(ms_since(start)) + " ms"));
}

void Person::look(HWND window) {
    // Each window is answered at most once, found by a linear search of handled_.
    if (std::find(handled_.begin(), handled_.end(), window) != handled_.end()) return;
    const std::wstring caption = text_of(window);
    // A caption prefix match finds the configuration dialog, which gets no slower-person pause.
    if (caption.rfind(L"VEXAII configuration", 0) == 0) {
        work_in_config_dialog(window);
        return;
    }
    // A slower person leaves each window on screen for a while (to take its picture).
    if (script_.pause_ms > 0 && (caption == L"Monture « allemande »" || caption == L"Recherche de VEXA" ||
                                 caption == L"Retournement demandé" || class_of(window) == L"#32770"))
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.pause_ms));
    if (caption == L"Monture « allemande »") {
        // Give the dialog a moment to finish showing, as a person would.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!script_.pier_side.empty()) {
            click(child_with_text(window, script_.pier_side));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        request_picture("orientation", window, pause_a_moment);
        note("dialogue d'orientation : choix \"" + utf8(script_.pier_side) + "\" puis OK");
        click(child_with_text(window, L"OK"));
        handled_.push_back(window);
    } else if (caption == L"Retournement demandé") {
        // Read the question first, as a person would.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::wstring title;
        for (HWND h : children(window)) {
            const std::wstring t = text_of(h);
            if (t == L"Prudence !" || t == L"Attention !") title = t;
        }
        // The window is not recorded, so the next pass tries it again.
        if (title.empty()) return;  // not drawn yet
        request_picture(title == L"Attention !" ? "retournement-attention" : "retournement-prudence", window, pause_a_moment);
        const std::wstring answer =
            flip_answered_ < script_.flip_answers.size() ? script_.flip_answers[flip_answered_] : L"x";
        ++flip_answered_;
        if (answer == L"x") {
            note("question de retournement « " + utf8(title) + " » : fermée par la barre de titre");
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            note("question de retournement « " + utf8(title) + " » : « " + utf8(answer) + " »");
            click(child_with_text(window, answer));
        }
        handled_.push_back(window);
    } else if (caption == L"Recherche de VEXA") {
        note("fenêtre de recherche affichée");
        if (script_.cancel_search) {
            click(child_with_text(window, L"&Annuler"));
            note("recherche annulée");
        }
        handled_.push_back(window);
    } else if (class_of(window) == L"#32770" && is_file_dialog(window)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::wstring path;
        {
            const std::lock_guard lock(mutex_);
            if (!file_answers_.empty()) {
                // Paths are taken in queue order; an empty queue cancels the dialog.
                path = file_answers_.front();
                file_answers_.erase(file_answers_.begin());
            }
        }
        if (path.empty()) {
            note("dialogue de fichier « " + utf8(caption) + " » : annulé");
            click(GetDlgItem(window, IDCANCEL));
        } else {
            // The path goes into whichever file name box the dialog has.
            for (int id : {kFileNameCombo, kFileNameEdit})
                if (GetDlgItem(window, id) != nullptr) SetDlgItemTextW(window, id, path.c_str());
            note("dialogue de fichier « " + utf8(caption) + " » : " + utf8(path));
            click(GetDlgItem(window, IDOK));
        }
        // Cancelled dialogs count as answered too, which ends await_file_dialog's wait.
        ++file_dialogs_answered_;
        handled_.push_back(window);
    } else if (class_of(window) == L"#32770") {
        // A message box: read it, then press its first button.
        std::wstring message;
        for (HWND h : children(window))
            if (class_of(h) == L"Static" && text_of(h).size() > message.size()) message = text_of(h);
        if (message.empty()) return;  // not drawn yet
        note("boîte de message « " + utf8(caption) + " » : " + utf8(message));
        if (!script_.box_picture.empty()) {
            request_picture(script_.box_picture, window, pause_a_moment);
            // Clearing the name means only the first message box is photographed.
            script_.box_picture.clear();
        }
        // The first Button among the children is pressed.
        for (HWND h : children(window)) {
            if (class_of(h) == L"Button") {
                click(h);
                break;
            }
        }
        handled_.push_back(window);
    }
}

}  // namespace host
