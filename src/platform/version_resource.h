// Reading the library's own version resource.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vexa::platform {

class VersionResource {
public:
    virtual ~VersionResource() = default;
    // First entry of \VarFileInfo\Translation: low 16 bits language, high 16 bits code page.
    virtual std::optional<uint32_t> translation() const = 0;
    // Text of a sub-block such as "\StringFileInfo\040C04E4\FileVersion", UTF-8.
    virtual std::optional<std::string> query(const std::string& sub_block) const = 0;
};

// Loads the version resource of a module found by its bare file name; empty when the file has
// none. Portable: a fixed resource built from the project version.
std::unique_ptr<VersionResource> load_version_resource(const std::string& file_name);

}  // namespace vexa::platform
