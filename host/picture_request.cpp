/*
 * Asks an outside picture taker for a picture of a window. request_picture writes NAME.request,
 * holding the window's caption, into the folder named by an environment variable. The file is
 * first written under a .part name and then renamed into place. The function then waits while the
 * file still exists, pumping wait_step, and deletes it after at most 20 seconds.
 */
#include "picture_request.h"

#include <chrono>

#include "utf8.h"
#include "window_walk.h"

namespace host {

namespace {

std::wstring pictures_folder() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VEXA_HOST_PICTURES", buffer, MAX_PATH);
    // GetEnvironmentVariableW returns the needed size when the buffer is too small. A result of
    // MAX_PATH or more therefore counts as unset, as zero does.
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Writes the whole text under a temporary name, then renames it, so that the photographer never
// reads half a request.
bool write_whole(const std::wstring& path, const std::string& text) {
    const std::wstring partial = path + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
                    written == text.size();
    CloseHandle(file);
    if (!ok || MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
        DeleteFileW(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace

void request_picture(const std::string& name, HWND window, const std::function<void()>& wait_step) {
    const std::wstring folder = pictures_folder();
    if (folder.empty() || window == nullptr) return;
    // Each byte of name becomes one wide character, so the name is expected in ASCII.
    const std::wstring path = folder + L"\\" + std::wstring(name.begin(), name.end()) + L".request";
    if (!write_whole(path, utf8(text_of(window)) + "\n")) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (exists(path) && std::chrono::steady_clock::now() < deadline) wait_step();
    // A request still present at the deadline is removed here too.
    DeleteFileW(path.c_str());
}

}  // namespace host
