#include "driver_library.h"

#include <stdexcept>

namespace host {

template <class Fn>
void DriverLibrary::resolve(Fn& fn, const char* name) {
    FARPROC proc = GetProcAddress(module_, name);
    if (proc == nullptr) throw std::runtime_error(std::string("export manquant dans le pilote : ") + name);
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

DriverLibrary::DriverLibrary(const std::wstring& path) {
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr)
        throw std::runtime_error("impossible de charger le pilote (erreur " + std::to_string(GetLastError()) + ")");
    try {
        resolve(ReturnDLLinfos, "ReturnDLLinfos");
        resolve(GetDLLVer, "GetDLLVer");
    } catch (...) {
        FreeLibrary(module_);
        throw;
    }
}

DriverLibrary::~DriverLibrary() { FreeLibrary(module_); }

}  // namespace host
