/*
 * Gives the version texts from a fixed table in place of a resource section, and ignores the
 * module path it is given.
 */
#include <map>

#include "platform/version_resource.h"
#include "version.h"

namespace vexa::platform {

namespace {

// The native build has no resource section: it answers with the texts the Windows resource holds.
class BuiltInVersion final : public VersionResource {
public:
    // The query prefix below holds the same two 16-bit halves in the opposite order, 040C then
    // 04E4.
    std::optional<uint32_t> translation() const override { return 0x04E4040Cu; }
    std::optional<std::string> query(const std::string& sub_block) const override {
        static const std::map<std::string, std::string> strings = {
            {"FileDescription", "Pilote VEXA II pour Tarvo"},
            {"CompanyName", "Équipe du pilote VEXA II"},
            {"FileVersion", VEXA_VERSION_TEXT},
            {"InternalName", "VexaII_Telescope"},
            {"LegalCopyRight", "Équipe du pilote VEXA II"},
            {"OriginalFileName", "VexaII_Telescope.dll"},
            {"ProductName", "Plugin telescope VEXAII"},
            {"ProductVersion", VEXA_VERSION_TEXT}};
        const std::string prefix = "\\StringFileInfo\\040C04E4\\";
        // rfind at position 0 acts as a starts-with test on the prefix.
        if (sub_block.rfind(prefix, 0) != 0) return std::nullopt;
        // Keys are matched with exact case, so "LegalCopyRight" must be spelled just this way.
        const auto it = strings.find(sub_block.substr(prefix.size()));
        if (it == strings.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace

std::unique_ptr<VersionResource> load_version_resource(const std::string&) {
    return std::make_unique<BuiltInVersion>();
}

}  // namespace vexa::platform
