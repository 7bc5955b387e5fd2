// Position exports: the poll, and what it published.
#include <windows.h>

#include <cstdint>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"
#include "position/poll.h"
#include "position/position_exports.h"

using vexa::exports::Driver;
using vexa::exports::failing_quietly;

extern "C" int32_t __stdcall CheckCodeursCodeursDevice_DLL() {
    return vexa::exports::raising_on_error([]() -> int32_t {
        vexa::DriverState& state = Driver();
        // The poll is wrapped in trace markers; if RetrieveDataAlphaDelta_Internal throws,
        // TraceEnd is skipped and the failure is raised as the driver's exception.
        state.log.TraceBegin("RetrieveDataAlphaDelta");
        const bool result = vexa::position::RetrieveDataAlphaDelta_Internal(state);
        state.log.TraceEnd("RetrieveDataAlphaDelta");
        return result ? 1 : 0;
    });
}

// Reading the published alpha never raises and always returns 1; on failure the host's value is
// left unchanged, since the throw comes before the write.
extern "C" int32_t __stdcall GetAlphaCodeursDevice_DLL(double* alpha) {
    return failing_quietly(
        [&]() -> int32_t {
            if (alpha != nullptr) *alpha = vexa::position::GetAlpha(Driver());
            return 1;
        },
        1);
}

extern "C" int32_t __stdcall GetDeltaCodeursDevice_DLL(double* delta) {
    return failing_quietly(
        [&]() -> int32_t {
            if (delta != nullptr) *delta = vexa::position::GetDelta(Driver());
            return 1;
        },
        1);
}

// Unlike the alpha and delta getters, a failure here returns 0; the counts are written only after
// both were read.
extern "C" int32_t __stdcall GetRAWAlphaDeltaCodeursDevice_DLL(int32_t* ra, int32_t* dec) {
    return failing_quietly(
        [&]() -> int32_t {
            int32_t a = 0, d = 0;
            vexa::position::GetRawCounts(Driver(), a, d);
            if (ra != nullptr) *ra = a;
            if (dec != nullptr) *dec = d;
            return 1;
        },
        0);
}

// Always accepts, with no check.
extern "C" bool __stdcall AcceptRawPositionCodeursDevice_DLL() { return true; }

// Both right-ascension arcsecond exports raise the driver's exception on failure.
extern "C" double __stdcall GetRawPositionAlphaInit_arcsecCodeursDevice_DLL() {
    return vexa::exports::raising_on_error([] { return vexa::position::ResetArcsecTravel(Driver()); });
}

extern "C" double __stdcall GetRawPositionAlpha_arcsecCodeursDevice_DLL() {
    return vexa::exports::raising_on_error([] { return vexa::position::ArcsecTravel(Driver()); });
}

// Declination has no arcsecond travel here: both declination exports always return 0.
extern "C" double __stdcall GetRawPositionDeltaInit_arcsecCodeursDevice_DLL() { return 0; }

extern "C" double __stdcall GetRawPositionDelta_arcsecCodeursDevice_DLL() { return 0; }
