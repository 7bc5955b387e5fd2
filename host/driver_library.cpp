/*
 * Loads the driver DLL and fills each public function pointer of DriverLibrary from the export of
 * the same name. Construction is all or nothing: a failed load throws with the Windows error code.
 * A missing export frees the module before the exception leaves. With copying deleted, the
 * destructor frees the module exactly once.
 */
#include "driver_library.h"

#include <stdexcept>

namespace host {

// Only the export's name is checked; its signature comes from the type of fn. The cast through
// void* turns the untyped FARPROC into that pointer type.
template <class Fn>
void DriverLibrary::resolve(Fn& fn, const char* name) {
    FARPROC proc = GetProcAddress(module_, name);
    if (proc == nullptr) throw std::runtime_error(std::string("export manquant dans le pilote : ") + name);
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

DriverLibrary::DriverLibrary(const std::wstring& path) {
    module_ = LoadLibraryW(path.c_str());
    // The message carries the GetLastError code of the failed LoadLibraryW.
    if (module_ == nullptr)
        throw std::runtime_error("impossible de charger le pilote (erreur " + std::to_string(GetLastError()) + ")");
    // Names are resolved in this order, so the first missing one is the one reported.
    try {
        resolve(ReturnDLLinfos, "ReturnDLLinfos");
        resolve(GetDLLVer, "GetDLLVer");
        resolve(InitCodeursDevice_DLL, "InitCodeursDevice_DLL");
        resolve(CalibrateCodeursDevice_DLL, "CalibrateCodeursDevice_DLL");
        resolve(CloseCodeursDevice_DLL, "CloseCodeursDevice_DLL");
        resolve(MoveEngineDevice_DLL, "MoveEngineDevice_DLL");
        resolve(StopTelescopeEngineDevice_DLL, "StopTelescopeEngineDevice_DLL");
        resolve(Stop_ALL_TelescopeEngineDevice_DLL, "Stop_ALL_TelescopeEngineDevice_DLL");
        resolve(MoveOffsetDirectADEngineDevice_DLL, "MoveOffsetDirectADEngineDevice_DLL");
        resolve(GetSpeedAlphaEngineDevice_DLL, "GetSpeedAlphaEngineDevice_DLL");
        resolve(ReturnToSideralSpeedEngineDevice_DLL, "ReturnToSideralSpeedEngineDevice_DLL");
        resolve(StartSolarSpeedEngineDevice_DLL, "StartSolarSpeedEngineDevice_DLL");
        resolve(StartMoonSpeedEngineDevice_DLL, "StartMoonSpeedEngineDevice_DLL");
        resolve(SetFreeSpeedDevice_DLL, "SetFreeSpeedDevice_DLL");
        resolve(StopFreeSpeedDevice_DLL, "StopFreeSpeedDevice_DLL");
        resolve(CheckCodeursCodeursDevice_DLL, "CheckCodeursCodeursDevice_DLL");
        resolve(GetAlphaCodeursDevice_DLL, "GetAlphaCodeursDevice_DLL");
        resolve(GetDeltaCodeursDevice_DLL, "GetDeltaCodeursDevice_DLL");
        resolve(Init_telescope_Panel_DLL, "Init_telescope_Panel_DLL");
        resolve(ShowConsoleEngineDevice_DLL, "ShowConsoleEngineDevice_DLL");
        resolve(GetRAWAlphaDeltaCodeursDevice_DLL, "GetRAWAlphaDeltaCodeursDevice_DLL");
        resolve(InitTelescopeSeekerDevice_DLL, "InitTelescopeSeekerDevice_DLL");
        resolve(END_TelescopeSeekerDevice_DLL, "END_TelescopeSeekerDevice_DLL");
        resolve(StopSlewing_TelescopeSeekerDevice_DLL, "StopSlewing_TelescopeSeekerDevice_DLL");
        resolve(TelescopeOuest_DLL, "TelescopeOuest_DLL");
        resolve(GermanMount_DLL, "GermanMount_DLL");
        resolve(GetMount_After_Pointing, "GetMount_After_Pointing");
        resolve(PulseGuideAscomDevice_DLL, "PulseGuideAscomDevice_DLL");
        resolve(PulseGuideDevice_DLL, "PulseGuideDevice_DLL");
        resolve(IsPulseGuidingDevice_DLL, "IsPulseGuidingDevice_DLL");
        resolve(ParkTel_DLL, "ParkTel_DLL");
        resolve(UnParkTel_DLL, "UnParkTel_DLL");
        resolve(IsParkedDevice_DLL, "IsParkedDevice_DLL");
        resolve(IsParkingDevice_DLL, "IsParkingDevice_DLL");
    } catch (...) {
        // A destructor does not run when the constructor throws, so the module is freed here
        // before rethrowing.
        FreeLibrary(module_);
        throw;
    }
}

DriverLibrary::~DriverLibrary() { FreeLibrary(module_); }

}  // namespace host
