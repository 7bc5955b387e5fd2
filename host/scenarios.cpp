#include "scenarios.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "guarded_call.h"
#include "message_loop.h"

namespace host {

namespace {

std::string utf8(const wchar_t* text) {
    if (text == nullptr) return "(nul)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The identity record: six slots of a pointer's size (4 bytes in the 32-bit host), the second
// holding the kind byte.
constexpr size_t kSlot = sizeof(void*);

const wchar_t* pointer_at(const unsigned char* record, size_t slot) {
    uintptr_t value = 0;
    std::memcpy(&value, record + slot * kSlot, kSlot);
    return reinterpret_cast<const wchar_t*>(value);
}

// The FileVersion string of a module's version resource, read the way any Windows tool does.
std::string file_version_of(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return "(aucune ressource de version)";
    std::vector<unsigned char> block(size);
    GetFileVersionInfoW(path, 0, size, block.data());
    struct Translation {
        WORD language, code_page;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length))
        return "(pas de traduction)";
    wchar_t sub_block[64];
    wsprintfW(sub_block, L"\\StringFileInfo\\%04X%04X\\FileVersion", translation->language, translation->code_page);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), sub_block, reinterpret_cast<void**>(&value), &length)) return "(absente)";
    return utf8(value);
}

int identity(DriverLibrary& driver, Transcript& out) {
    unsigned char record[6 * kSlot];
    std::memset(record, 0xCC, sizeof record);
    const auto failure = guarded([&] { driver.ReturnDLLinfos(record); });
    out.check(!failure, "ReturnDLLinfos sans erreur");
    out.line("Identité du pilote :");
    out.line("  produit     : " + utf8(pointer_at(record, 0)));
    out.line("  type        : " + std::to_string(record[kSlot]));
    out.line("  auteurs     : " + utf8(pointer_at(record, 2)));
    out.line("  description : " + utf8(pointer_at(record, 3)));
    out.line("  version     : " + utf8(pointer_at(record, 4)));
    out.line("  date        : " + utf8(pointer_at(record, 5)));
    const wchar_t* dll_ver = nullptr;
    guarded([&] { dll_ver = driver.GetDLLVer(); });
    out.line("GetDLLVer   : " + utf8(dll_ver));

    const std::string file_version = file_version_of(driver.module());
    out.check(record[kSlot] == 201, "type de plug-in 201 à l'octet " + std::to_string(kSlot));
    bool padding_zero = true;
    for (size_t i = kSlot + 1; i < 2 * kSlot; ++i) padding_zero = padding_zero && record[i] == 0;
    out.check(padding_zero, "octets " + std::to_string(kSlot + 1) + " à " + std::to_string(2 * kSlot - 1) + " nuls");
    out.check(utf8(pointer_at(record, 0)) == "Plugin telescope VEXAII", "texte du produit");
    out.check(utf8(pointer_at(record, 3)) == "Contrôle le telescope avec VEXAII", "texte de la description");
    out.check(utf8(pointer_at(record, 5)) == "5 janvier 2017", "texte de la date");
    out.check(!utf8(pointer_at(record, 2)).empty(), "texte des auteurs");
    out.check(utf8(pointer_at(record, 4)) == file_version, "version = FileVersion du fichier (" + file_version + ")");
    out.check(utf8(dll_ver) == "VEXAII DLL version " + file_version, "texte de GetDLLVer");
    return out.failures() == 0 ? 0 : 1;
}

}  // namespace

int run_scenario(const std::string& name, const std::vector<std::string>&, DriverLibrary& driver, Transcript& out) {
    run_message_loop_for(0);
    if (name == "identity") return identity(driver, out);
    out.line("scénario inconnu : " + name);
    return 2;
}

}  // namespace host
