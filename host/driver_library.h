// The driver DLL as the host sees it: loaded by path, every export it uses resolved by name.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace host {

// Signatures of the exports, standard calling convention.
using ReturnDLLinfosFn = void(__stdcall*)(void* record);
using GetDLLVerFn = const wchar_t*(__stdcall*)();

class DriverLibrary {
public:
    // Throws std::runtime_error naming what is missing.
    explicit DriverLibrary(const std::wstring& path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    HMODULE module() const { return module_; }

    ReturnDLLinfosFn ReturnDLLinfos = nullptr;
    GetDLLVerFn GetDLLVer = nullptr;

private:
    template <class Fn>
    void resolve(Fn& fn, const char* name);

    HMODULE module_ = nullptr;
};

}  // namespace host
