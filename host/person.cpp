#include "person.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "utf8.h"

namespace host {

namespace {

std::wstring text_of(HWND h) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(h, buffer, 1024);
    return buffer;
}

std::wstring class_of(HWND h) {
    wchar_t buffer[256] = {};
    GetClassNameW(h, buffer, 256);
    return buffer;
}

BOOL CALLBACK collect_window(HWND h, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> list;
    EnumChildWindows(parent, collect_window, reinterpret_cast<LPARAM>(&list));
    return list;
}

HWND child_with_text(HWND parent, const std::wstring& text) {
    for (HWND h : children(parent))
        if (text_of(h) == text) return h;
    return nullptr;
}

void click(HWND button) {
    if (button != nullptr) PostMessageW(button, BM_CLICK, 0, 0);
}

}  // namespace

Person::Person(PersonScript script) : script_(std::move(script)), thread_([this](std::stop_token s) { run(s); }) {}

Person::~Person() {
    thread_.request_stop();
    thread_.join();
}

std::vector<std::string> Person::take_events() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

void Person::note(const std::string& line) {
    const std::lock_guard lock(mutex_);
    events_.push_back(line);
}

void Person::run(std::stop_token stop) {
    const DWORD process = GetCurrentProcessId();
    while (!stop.stop_requested()) {
        std::vector<HWND> windows;
        EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
        for (HWND w : windows) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == process && IsWindowVisible(w)) look(w);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void Person::look(HWND window) {
    if (std::find(handled_.begin(), handled_.end(), window) != handled_.end()) return;
    const std::wstring caption = text_of(window);
    // A slower person leaves each window on screen for a while (to take its picture).
    if (script_.pause_ms > 0 && (caption == L"Monture « allemande »" || caption == L"Recherche de VEXA" ||
                                 class_of(window) == L"#32770"))
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.pause_ms));
    if (caption == L"Monture « allemande »") {
        // Give the dialog a moment to finish showing, as a person would.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!script_.pier_side.empty()) {
            click(child_with_text(window, script_.pier_side));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        note("dialogue d'orientation : choix \"" + utf8(script_.pier_side) + "\" puis OK");
        click(child_with_text(window, L"OK"));
        handled_.push_back(window);
    } else if (caption == L"Recherche de VEXA") {
        note("fenêtre de recherche affichée");
        if (script_.cancel_search) {
            click(child_with_text(window, L"&Annuler"));
            note("recherche annulée");
        }
        handled_.push_back(window);
    } else if (class_of(window) == L"#32770") {
        // A message box: read it, then press its first button.
        std::wstring message;
        for (HWND h : children(window))
            if (class_of(h) == L"Static" && text_of(h).size() > message.size()) message = text_of(h);
        if (message.empty()) return;  // not drawn yet
        note("boîte de message « " + utf8(caption) + " » : " + utf8(message));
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
