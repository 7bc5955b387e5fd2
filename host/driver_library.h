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
using PulseGuideFn = bool(__stdcall*)(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms, uint32_t dec_ms);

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
    InitCodeursFn InitCodeursDevice_DLL = nullptr;
    CalibrateFn CalibrateCodeursDevice_DLL = nullptr;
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
    CheckCodeursFn CheckCodeursCodeursDevice_DLL = nullptr;
    GetAngleFn GetAlphaCodeursDevice_DLL = nullptr;
    GetAngleFn GetDeltaCodeursDevice_DLL = nullptr;
    PanelFn Init_telescope_Panel_DLL = nullptr;
    PulseGuideFn PulseGuideAscomDevice_DLL = nullptr;
    PulseGuideFn PulseGuideDevice_DLL = nullptr;
    BoolFn IsPulseGuidingDevice_DLL = nullptr;

private:
    template <class Fn>
    void resolve(Fn& fn, const char* name);

    HMODULE module_ = nullptr;
};

}  // namespace host
