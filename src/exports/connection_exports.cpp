// Connection exports: connect, calibrate, close.
#include <windows.h>

#include <cstdint>

#include "position/calibration.h"
#include "connection/close.h"
#include "connection/connect.h"
#include "exports/driver_instance.h"
#include "exports/error_boundary.h"

using vexa::exports::Driver;

extern "C" int32_t __stdcall InitCodeursDevice_DLL(int32_t* poll_period_ms, int32_t caller_handle, double latitude,
                                                    double longitude) {
    return vexa::exports::raising_on_error([&]() -> int32_t {
        int32_t period = 0;
        const bool connected = vexa::connection::InitCodeursDevice(Driver(), period, caller_handle, latitude, longitude);
        // The host's poll period is written only when the connection produced a non-zero period,
        // so a zero leaves the caller's value as it was; a null pointer is skipped.
        if (poll_period_ms != nullptr && period != 0) *poll_period_ms = period;
        return connected ? 1 : 0;
    });
}

// Any C++ failure of the calibration becomes the driver's structured exception rather than a 0
// result.
extern "C" int32_t __stdcall CalibrateCodeursDevice_DLL(double alpha, double delta) {
    return vexa::exports::raising_on_error(
        [&]() -> int32_t { return vexa::position::CalibrateCodeursDevice(Driver(), alpha, delta) ? 1 : 0; });
}

extern "C" bool __stdcall CloseCodeursDevice_DLL() {
    vexa::exports::failing_quietly(
        [] {
            vexa::connection::CloseCodeursDevice(Driver());
            return true;
        },
        true);
    // Always reports success: a failure while closing is swallowed by failing_quietly, whose
    // result is ignored.
    return true;
}
