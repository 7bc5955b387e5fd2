/*
 * Fills the driver state's identity buffers with UTF-16 text, the version coming from the
 * library's version resource. FillIdentity writes five of the six buffers; GetDLLVerText rewrites
 * the sixth on each call and returns a pointer into it, owned by the state.
 */
#include "state/identity.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/text.h"
#include "platform/version_resource.h"

namespace vexa {

namespace {

constexpr std::array<const char*, 8> kVersionKeys = {
    "FileDescription", "CompanyName", "FileVersion",  "InternalName",
    "LegalCopyRight",  "OriginalFileName", "ProductName", "ProductVersion"};

constexpr const char* kAuthorCredit = "Équipe du pilote VEXA II (développement C++)";

void copy_into(IdentityBuffer& buffer, const std::string& utf8) {
    const std::u16string wide = text::utf8_to_utf16(utf8);
    // Text longer than 1023 UTF-16 units is cut, leaving room for the terminator.
    const size_t n = std::min(wide.size(), buffer.size() - 1);
    std::copy_n(wide.begin(), n, buffer.begin());
    buffer[n] = u'\0';
}

}  // namespace

std::string ReadVersionInfo(int index) {
    if (index < 1 || index > 8) throw std::out_of_range("ReadVersionInfo: index hors limites");
    std::string result = kUnknownVersion;
    try {
        const auto resource = platform::load_version_resource(kLibraryFileName);
        if (!resource) return result;
        // Index 3 selects FileVersion, the only key this file reads.
        const std::string key = kVersionKeys[static_cast<size_t>(index - 1)];
        std::string sub_block = key;
        if (const auto translation = resource->translation()) {
            // The low half is the language and the high half the code page, each printed as four
            // hex digits in the StringFileInfo path; without a translation the bare key is
            // queried.
            const unsigned language = *translation & 0xFFFFu;
            const unsigned code_page = (*translation >> 16) & 0xFFFFu;
            sub_block = text::format("\\StringFileInfo\\%0.4x%0.4x\\%s", language, code_page, key);
        }
        if (const auto value = resource->query(sub_block)) result = *value;
    } catch (...) {
        result = kUnknownVersion;
    }
    return result;
}

void FillIdentity(DriverState& state) {
    copy_into(state.identity[kProduct], "Plugin telescope VEXAII");
    copy_into(state.identity[kAuthor], kAuthorCredit);
    copy_into(state.identity[kDescription], "Contrôle le telescope avec VEXAII");
    copy_into(state.identity[kVersion], ReadVersionInfo(3));
    copy_into(state.identity[kDate], "5 janvier 2017");
}

const char16_t* GetDLLVerText(DriverState& state) {
    copy_into(state.identity[kDllVer], "VEXAII DLL version " + ReadVersionInfo(3));
    return state.identity[kDllVer].data();
}

}  // namespace vexa
