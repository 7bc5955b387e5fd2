/*
 * Finds the user's documents folder, creates nested folders and appends bytes to files. Callers
 * pass UTF-8 paths, which are converted to UTF-16 for the wide Win32 calls.
 */
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "base/text.h"
#include "platform/paths.h"
#include "platform/win32/wide_text.h"

namespace vexa::platform {

namespace {

using win32::narrow;
using win32::widen;

}  // namespace

std::string documents_folder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    std::wstring w(path);
    if (w.empty()) return {};
    // The path always ends with a backslash, so callers can append a file name directly.
    if (w.back() != L'\\') w.push_back(L'\\');
    return narrow(w);
}

bool create_folders(const std::string& path) {
    const std::wstring w = widen(path);
    // Create each missing level in turn.
    for (size_t i = 0; i <= w.size(); ++i) {
        if (i == w.size() || w[i] == L'\\' || w[i] == L'/') {
            const std::wstring part = w.substr(0, i);
            // Skips empty prefixes and bare drives. For C:\a\b the prefixes tried are C:\a and
            // then C:\a\b. Failures on levels that already exist are ignored, and only the final
            // attribute check decides the result.
            if (part.empty() || part.back() == L':') continue;
            CreateDirectoryW(part.c_str(), nullptr);
        }
    }
    const DWORD attr = GetFileAttributesW(w.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool append_to_file(const std::string& path, const std::string& bytes) {
    // OPEN_ALWAYS creates the file when it is missing, and FILE_APPEND_DATA makes every write land
    // at the end. Others may read the file but not write it while it is open.
    const HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

}  // namespace vexa::platform
