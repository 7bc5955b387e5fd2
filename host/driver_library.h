// The driver DLL as the host sees it: loaded by path, every export it uses resolved by name.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace host {

// Signatures of the exports, standard calling convention.
using ReturnDLLinfosFn = void(__stdcall*)(void* record);
using GetDLLVerFn = const wchar_t*(__stdcall*)();
using InitCodeursFn = int32_t(__stdcall*)(int32_t* poll_period_ms, int32_t caller, double latitude, double longitude);
using CalibrateFn = int32_t(__stdcall*)(double alpha, double delta);
using BoolFn = bool(__stdcall*)();
using MoveEngineFn = bool(__stdcall*)(uint8_t direction, uint8_t speed);
using StopEngineFn = bool(__stdcall*)(bool stop_ra, bool stop_dec);
using MoveOffsetFn = bool(__stdcall*)(double d_alpha, double d_delta, int32_t ignored);
using SetFreeSpeedFn = bool(__stdcall*)(double ra, double dec);
using GetSpeedKindFn = bool(__stdcall*)(uint8_t kind, int32_t* value);
using CheckCodeursFn = int32_t(__stdcall*)();
using GetAngleFn = int32_t(__stdcall*)(double* value);
using PanelFn = void(__stdcall*)(int32_t, int32_t, int32_t);
using ShowConsoleFn = bool(__stdcall*)(int32_t ignored);
using GetRawFn = int32_t(__stdcall*)(int32_t* ra, int32_t* dec);
using SeekerFn = bool(__stdcall*)(double* alpha, double* delta, double* latitude, double* longitude, double* tolerance);
using Int32Fn = int32_t(__stdcall*)();
using MountAfterFn = int32_t(__stdcall*)(double longitude, double alpha, double unused);
using PulseGuideFn = bool(__stdcall*)(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms, uint32_t dec_ms);
using ParkFn = bool(__stdcall*)(double hour_angle, double delta);
using FlagOutFn = bool(__stdcall*)(uint8_t* flag);

// Owns one loaded module. After construction succeeds, every export pointer is non-null. They stay
// usable only while this object lives, because the destructor unloads the module.
class DriverLibrary {
public:
    // Throws std::runtime_error naming what is missing.
    explicit DriverLibrary(const std::wstring& path);
    ~DriverLibrary();
    // Not copyable: two copies would each free the same module.
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // The raw handle, still owned by this object; callers must not free it.
    HMODULE module() const { return module_; }

    // Each pointer is named exactly as the export it holds, and its type is one of the __stdcall
    // signatures above. Calling through a type that does not match the export's real parameters is
    // undefined behaviour.
    ReturnDLLinfosFn ReturnDLLinfos = nullptr;
    GetDLLVerFn GetDLLVer = nullptr;
    InitCodeursFn InitCodeursDevice_DLL = nullptr;
    CalibrateFn CalibrateCodeursDevice_DLL = nullptr;
    // BoolFn serves every export that takes nothing and returns bool.
    BoolFn CloseCodeursDevice_DLL = nullptr;
    MoveEngineFn MoveEngineDevice_DLL = nullptr;
    StopEngineFn StopTelescopeEngineDevice_DLL = nullptr;
    BoolFn Stop_ALL_TelescopeEngineDevice_DLL = nullptr;
    MoveOffsetFn MoveOffsetDirectADEngineDevice_DLL = nullptr;
    GetSpeedKindFn GetSpeedAlphaEngineDevice_DLL = nullptr;
    BoolFn ReturnToSideralSpeedEngineDevice_DLL = nullptr;
    BoolFn StartSolarSpeedEngineDevice_DLL = nullptr;
    BoolFn StartMoonSpeedEngineDevice_DLL = nullptr;
    SetFreeSpeedFn SetFreeSpeedDevice_DLL = nullptr;
    BoolFn StopFreeSpeedDevice_DLL = nullptr;
    // The call the console steps use as their poll.
    CheckCodeursFn CheckCodeursCodeursDevice_DLL = nullptr;
    GetAngleFn GetAlphaCodeursDevice_DLL = nullptr;
    GetAngleFn GetDeltaCodeursDevice_DLL = nullptr;
    PanelFn Init_telescope_Panel_DLL = nullptr;
    ShowConsoleFn ShowConsoleEngineDevice_DLL = nullptr;
    GetRawFn GetRAWAlphaDeltaCodeursDevice_DLL = nullptr;
    SeekerFn InitTelescopeSeekerDevice_DLL = nullptr;
    BoolFn END_TelescopeSeekerDevice_DLL = nullptr;
    BoolFn StopSlewing_TelescopeSeekerDevice_DLL = nullptr;
    Int32Fn TelescopeOuest_DLL = nullptr;
    Int32Fn GermanMount_DLL = nullptr;
    MountAfterFn GetMount_After_Pointing = nullptr;
    PulseGuideFn PulseGuideAscomDevice_DLL = nullptr;
    PulseGuideFn PulseGuideDevice_DLL = nullptr;
    BoolFn IsPulseGuidingDevice_DLL = nullptr;
    ParkFn ParkTel_DLL = nullptr;
    BoolFn UnParkTel_DLL = nullptr;
    // These two also write a byte through their pointer argument, besides returning bool.
    FlagOutFn IsParkedDevice_DLL = nullptr;
    FlagOutFn IsParkingDevice_DLL = nullptr;

private:
    // Used only from the constructor, which throws on the first name it cannot resolve.
    template <class Fn>
    void resolve(Fn& fn, const char* name);

    // Holds a loaded module for as long as a constructed object exists.
    HMODULE module_ = nullptr;
};

}  // namespace host
