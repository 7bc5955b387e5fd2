/*
 * Drives the driver's console window from the host's own thread, the way a person would. It finds
 * the window among this process's top-level windows, checks its placement and styles, posts a
 * refresh, and lets driver polls update it. It then works the PEC page with posted button clicks
 * and tab mouse clicks. A posted message takes effect only while run_message_loop_for dispatches
 * it, so each step is followed by a pump. The PEC table passes through ini files in `folder`: it
 * is saved, read by table_of, erased, loaded back and saved again for comparison.
 */
#include "console_steps.h"

#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

#include "guarded_call.h"
#include "message_loop.h"
#include "picture_request.h"
#include "utf8.h"
#include "window_walk.h"

namespace host {

namespace {

// Posted to ask the console for an immediate refresh. console_after_close also expects posting it
// to fail once the window is destroyed.
constexpr UINT kRefreshMessage = WM_USER + 100;
// The four PEC states, matched as whole label texts. pec_state tests them in this order and
// reports the first one shown.
constexpr const wchar_t* kInactive = L"Correction VEXA des erreurs périodiques inactive";
constexpr const wchar_t* kActive = L"Correction VEXA des erreurs périodiques active";
constexpr const wchar_t* kWaiting = L"En attente du passage à zéro pour synchronisation!";
constexpr const wchar_t* kRecording = L"Enregistrement des corrections en cours !";

// Only windows of this process with exactly this title count. Returns nullptr when none matches.
HWND find_console() {
    std::vector<HWND> windows;
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
    for (HWND w : windows) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && text_of(w) == L"Console VEXA") return w;
    }
    return nullptr;
}

HWND child_with_text(HWND parent, const std::wstring& text) {
    for (HWND h : children(parent))
        if (text_of(h) == text) return h;
    return nullptr;
}

bool shows(HWND console, const std::wstring& text) { return child_with_text(console, text) != nullptr; }

// The texts of the console's edits, in the order of the window.
std::string edit_texts(HWND console) {
    std::string line;
    // Only visible Edit children are joined, with " | " between them. An empty string means none
    // was visible.
    for (HWND h : children(console))
        if (class_of(h) == L"Edit" && IsWindowVisible(h)) line += (line.empty() ? "" : " | ") + utf8(text_of(h));
    return line;
}

std::string pec_state(HWND console) {
    for (const wchar_t* t : {kInactive, kActive, kWaiting, kRecording})
        if (shows(console, t)) return utf8(t);
    // "?" when none of the four state texts is among the console's children.
    return "?";
}

// A click on a button of the console, as the button itself reports it to the window.
bool press(HWND console, const std::wstring& caption, Transcript& out) {
    HWND button = child_with_text(console, caption);
    // A missing, disabled or hidden button is logged and the press is skipped. Most callers ignore
    // the false result.
    if (button == nullptr || !IsWindowEnabled(button) || !IsWindowVisible(button)) {
        out.line("  bouton « " + utf8(caption) + " » introuvable ou inactif");
        return false;
    }
    out.line("  clic sur « " + utf8(caption) + " »");
    // WM_COMMAND carries the control id and BN_CLICKED, as the button's own notification would.
    // The 300 ms pump lets the console handle it before the caller looks.
    PostMessageW(console, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    run_message_loop_for(300);
    return true;
}

// Picks a page tab with the mouse, as a user does.
void pick_page(HWND console, int index) {
    // Only the first tab control found gets the click, and nothing happens if there is none. The
    // point is the centre of the item's rectangle, e.g. (10,0)-(90,20) gives (50,10), in the tab
    // control's client coordinates as WM_LBUTTONDOWN expects.
    for (HWND h : children(console)) {
        if (class_of(h) != WC_TABCONTROLW) continue;
        RECT r{};
        SendMessageW(h, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(h, WM_LBUTTONUP, 0, at);
        run_message_loop_for(300);
        return;
    }
}

void pump_a_moment() { run_message_loop_for(100); }

void polls(DriverLibrary& d, int count, Transcript& out) {
    // Each poll runs the loop for a second, then calls the encoder check under guard. A driver
    // exception thus becomes a logged line instead of ending the run.
    for (int i = 0; i < count; ++i) {
        run_message_loop_for(1000);
        const auto failure = guarded([&] { d.CheckCodeursCodeursDevice_DLL(); });
        if (failure) out.line("  lecture -> erreur du pilote : " + failure->message);
    }
    run_message_loop_for(1100);  // the console's next refresh
}

// Polls until the PEC state shows `text`, at most `limit` polls.
bool poll_until(DriverLibrary& d, HWND console, const wchar_t* text, int limit, Transcript& out) {
    // Checks before each poll and once more after the last, so limit 5 means at most 5 polls and 6
    // checks. Each poll takes about 2.1 s including the refresh wait.
    for (int i = 0; i < limit; ++i) {
        if (shows(console, text)) return true;
        polls(d, 1, out);
    }
    return shows(console, text);
}

// Reads keys BASE_1 to BASE_100 of section PEC, so the result always has 100 entries. A missing or
// empty key gives -1, which fails the 0..65535 check, while a non-numeric value parses as 0.
std::vector<long> table_of(const std::wstring& path) {
    std::vector<long> words;
    for (int i = 1; i <= 100; ++i) {
        wchar_t value[32] = {};
        const std::wstring key = L"BASE_" + std::to_wstring(i);
        GetPrivateProfileStringW(L"PEC", key.c_str(), L"", value, 32, path.c_str());
        words.push_back(value[0] == 0 ? -1 : std::wcstol(value, nullptr, 10));
    }
    return words;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Presses a table button whose file dialog the person answers with `path`.
void transfer(HWND console, Person& person, const std::wstring& button, const std::wstring& path, Transcript& out) {
    // The person is given the path before the click, so the dialog opened by the click is answered
    // with it. The wait that follows lasts at most 100 x 200 ms = 20 s.
    person.answer_next_file_dialog(path);
    press(console, button, out);
    // The save or load runs inside the click; wait until its buttons are back.
    for (int i = 0; i < 100 && !IsWindowEnabled(child_with_text(console, L"Charger Pec")); ++i) run_message_loop_for(200);
}

// Joins at most count words with spaces; the callers show the first 12.
std::string words_text(const std::vector<long>& words, size_t count) {
    std::string s;
    for (size_t i = 0; i < count && i < words.size(); ++i) s += (i ? " " : "") + std::to_string(words[i]);
    return s;
}

void print_person(Person& person, Transcript& out) {
    for (const auto& e : person.take_events()) out.line("  [personne] " + e);
}

}  // namespace

HWND console_steps(DriverLibrary& d, Person& person, const std::wstring& folder, Transcript& out) {
    bool shown = false;
    // The lambda captures the return value. Both a driver failure and a false return fail the
    // check.
    const auto failure = guarded([&] { shown = d.ShowConsoleEngineDevice_DLL(0); });
    out.check(!failure && shown, "ShowConsoleEngineDevice_DLL -> console affichée");
    HWND console = find_console();
    out.check(console != nullptr && IsWindowVisible(console), "fenêtre « Console VEXA » visible");
    // Without the window no later step has anything to act on, so the run stops here and returns
    // nullptr.
    if (console == nullptr) return nullptr;

    RECT at{}, work{};
    GetWindowRect(console, &at);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    out.line("  console en (" + std::to_string(at.left) + ", " + std::to_string(at.top) + "), écran " +
             std::to_string(work.right - work.left) + " x " + std::to_string(work.bottom - work.top));
    // Allows 40 px of slack: the right edge must lie within 40 px left of the work area's right
    // edge, and the top within 40 px of its top.
    out.check(at.right <= work.right && at.right >= work.right - 40 && at.top <= work.top + 40,
              "console placée en haut à droite de l'écran");
    // Both extended styles must be set; either one alone fails.
    out.check((GetWindowLongW(console, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW)) == (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
              "console toujours au premier plan, fenêtre d'outils");

    // A refresh request before the first tick of the console's timer.
    out.check(shows(console, L"????"), "étiquettes « ???? » avant le premier rafraîchissement");
    PostMessageW(console, kRefreshMessage, 0, 0);
    run_message_loop_for(150);
    out.check(!shows(console, L"????") && shows(console, L"Inactif"), "WM_USER + 100 rafraîchit la console");

    // The info edits are sampled after one poll and again after two more. Identical texts fail the
    // check.
    polls(d, 1, out);
    const std::string first = edit_texts(console);
    out.line("  infos : " + first);
    polls(d, 2, out);
    const std::string later = edit_texts(console);
    out.line("  infos : " + later);
    out.check(first != later, "valeurs rafraîchies pendant le suivi");
    run_message_loop_for(1500);  // the pictures of the first page
    request_picture("console-infos", console, pump_a_moment);

    // Tab 1 is the PEC page. It counts as shown when its "Effacer PEC" button is visible.
    pick_page(console, 1);
    out.check(IsWindowVisible(child_with_text(console, L"Effacer PEC")) != FALSE, "page « PEC Interne » affichée");
    polls(d, 1, out);
    out.line("  état PEC : " + pec_state(console));
    request_picture("console-pec", console, pump_a_moment);
    press(console, L"Activer", out);
    // Each switch gets up to five polls, about 10.5 s, to show its new state.
    const bool on = poll_until(d, console, kActive, 5, out);
    out.check(on, "PEC de VEXA activé : " + pec_state(console));
    press(console, L"Désactiver", out);
    const bool off = poll_until(d, console, kInactive, 5, out);
    out.check(off, "PEC de VEXA désactivé : " + pec_state(console));

    // The table is erased, one poll lets the console catch up, and then recording is requested.
    press(console, L"Effacer PEC", out);
    polls(d, 1, out);
    press(console, L"Enregistrer Corrections", out);
    // The wait for the worm's zero may be over before a poll sees it.
    bool started = false;
    // Up to five polls watch for either the waiting or the recording text. The check below looks
    // once more, in case the state changed after the last look.
    for (int i = 0; i < 5 && !started; ++i) {
        started = shows(console, kWaiting) || shows(console, kRecording);
        if (!started) polls(d, 1, out);
    }
    out.check(started || shows(console, kWaiting) || shows(console, kRecording),
              "enregistrement lancé : " + pec_state(console));
    // Recording then has up to 40 polls, about 84 s, to show.
    out.check(poll_until(d, console, kRecording, 40, out), "enregistrement en cours");
    // Guide corrections during the recording: the controller learns them.
    guarded([&] { d.MoveEngineDevice_DLL(3, 2); });
    run_message_loop_for(1500);
    guarded([&] { d.StopTelescopeEngineDevice_DLL(true, false); });
    const bool recorded_table = poll_until(d, console, kInactive, 40, out);
    out.check(recorded_table, "enregistrement terminé : " + pec_state(console));

    const std::wstring recorded = folder + L"\\pec-enregistree.ini";
    const std::wstring reread = folder + L"\\pec-relue.ini";
    // The caption ends with a space because child_with_text compares the whole text exactly.
    transfer(console, person, L"Sauver Pec ", recorded, out);
    print_person(person, out);
    const std::vector<long> saved = table_of(recorded);
    out.line("  table sauvée : " + words_text(saved, 12) + " ...");
    // complete needs the file to exist and each of the 100 words to lie in 0..65535. learned
    // counts the words that differ from 0.
    bool complete = exists(recorded);
    int learned = 0;
    for (long w : saved) {
        complete = complete && w >= 0 && w <= 65535;
        if (w != 0) ++learned;
    }
    out.check(complete, "table sauvée : 100 mots de 16 bits");
    out.check(learned > 0, "la table contient les corrections enregistrées (" + std::to_string(learned) + " mots non nuls)");

    // Round trip: erase, load the saved file, then save to a second file. Equal tables word for
    // word mean the load restored all 100 words.
    press(console, L"Effacer PEC", out);
    polls(d, 1, out);
    transfer(console, person, L"Charger Pec", recorded, out);
    transfer(console, person, L"Sauver Pec ", reread, out);
    print_person(person, out);
    const std::vector<long> back = table_of(reread);
    out.line("  table relue : " + words_text(back, 12) + " ...");
    out.check(exists(reread) && back == saved, "table rechargée identique à celle du simulateur");
    // Leaves the console on its first page.
    pick_page(console, 0);
    return console;
}

// A hidden or destroyed window passes the first check. The second passes only when PostMessageW
// fails, which it does once the window no longer exists.
void console_after_close(HWND console, Transcript& out) {
    if (console == nullptr) return;
    run_message_loop_for(1500);
    out.check(IsWindow(console) == FALSE || IsWindowVisible(console) == FALSE, "console cachée à la fermeture");
    out.check(PostMessageW(console, kRefreshMessage, 0, 0) == FALSE, "plus de rafraîchissement après la fermeture");
}

}  // namespace host
