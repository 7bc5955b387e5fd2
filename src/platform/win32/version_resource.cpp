/*
 * Reads the version-information block of this module's file, or of a named file when the module's
 * own path yields none, and answers lookups into it. load_version_resource copies the whole block
 * into Win32VersionResource, which answers translation and string queries from that copy through
 * VerQueryValueW.
 */
#include <windows.h>

#include <vector>

#include "base/text.h"
#include "platform/version_resource.h"
#include "platform/win32/wide_text.h"

namespace vexa::platform {

namespace {

using win32::widen;

// Full path of the module that holds this code: the version resource is read from the file
// actually loaded, wherever the host loaded it from.
std::wstring own_module_path() {
    HMODULE module = nullptr;
    // FROM_ADDRESS finds the module that contains this function's address, and UNCHANGED_REFCOUNT
    // takes no reference that would need releasing.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&own_module_path), &module))
        return {};
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so it is treated as unknown, like a
    // failure returning zero.
    return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

class Win32VersionResource final : public VersionResource {
public:
    explicit Win32VersionResource(std::vector<unsigned char> block) : block_(std::move(block)) {}

    std::optional<uint32_t> translation() const override {
        void* value = nullptr;
        UINT size = 0;
        if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &size) || size < 4) return std::nullopt;
        return *static_cast<const uint32_t*>(value);
    }
    std::optional<std::string> query(const std::string& sub_block) const override {
        void* value = nullptr;
        UINT size = 0;
        if (!VerQueryValueW(block_.data(), widen(sub_block).c_str(), &value, &size) || size == 0) return std::nullopt;
        const auto* chars = static_cast<const char16_t*>(value);
        // For string values the size counts UTF-16 units rather than bytes, and any trailing nulls
        // it includes are stripped below.
        std::u16string s(chars, size);
        while (!s.empty() && s.back() == u'\0') s.pop_back();
        return text::utf16_to_utf8(s);
    }

private:
    std::vector<unsigned char> block_;
};

}  // namespace

std::unique_ptr<VersionResource> load_version_resource(const std::string& file_name) {
    std::wstring path = own_module_path();
    // The executable carries no resource of the driver: fall back to the library's bare name.
    DWORD ignored = 0;
    // An empty path goes straight to the fallback.
    DWORD size = path.empty() ? 0 : GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        path = widen(file_name);
        size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    }
    if (size == 0) return nullptr;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return nullptr;
    return std::make_unique<Win32VersionResource>(std::move(block));
}

}  // namespace vexa::platform
