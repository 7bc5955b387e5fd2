// Seeker exports: the GoTo, its end, the side of the pier after a pointing, the stop, and the
// mount kind. The GoTo raises the driver's error for bad input, a GoTo before connecting and a
// controller failure while sending; a failed first poll gives false.
#include <windows.h>

#include <cstdint>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"
#include "base/driver_error.h"
#include "motion/goto.h"
#include "motion/park.h"
#include "state/pier_side.h"

using vexa::exports::Driver;
using vexa::exports::raising_on_error;

extern "C" bool __stdcall InitTelescopeSeekerDevice_DLL(double* alpha, double* delta, double* latitude,
                                                        double* longitude, double* tolerance) {
    return raising_on_error([&] {
        if (alpha == nullptr || delta == nullptr || latitude == nullptr || longitude == nullptr || tolerance == nullptr)
            throw vexa::DriverError("GoTo refusé : argument absent.");
        vexa::motion::EndParkOnHostOrder(Driver(), "a GoTo");
        return vexa::motion::InitTelescopeSeeker(Driver(), *alpha, *delta, *latitude, *longitude, *tolerance);
    });
}

extern "C" bool __stdcall END_TelescopeSeekerDevice_DLL() {
    return raising_on_error([] { return vexa::motion::EndTelescopeSeeker(Driver()); });
}

extern "C" int32_t __stdcall GetMount_After_Pointing(double longitude, double alpha, double) {
    return raising_on_error([&] { return vexa::motion::GetMountAfterPointing(Driver(), longitude, alpha); });
}

extern "C" bool __stdcall Execute_TelescopeSeekerDevice_DLL(int32_t, int32_t) { return true; }

extern "C" bool __stdcall StopSlewing_TelescopeSeekerDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::EndParkOnHostOrder(Driver(), "a stop");
        return vexa::motion::StopSlewingSeeker(Driver());
    });
}

extern "C" bool __stdcall CloseTelescopeSeekerDevice_DLL() { return true; }

extern "C" int32_t __stdcall TelescopeOuest_DLL() { return vexa::TelescopeOuest(Driver()) ? 1 : 0; }

extern "C" int32_t __stdcall GermanMount_DLL() { return Driver().geometry.Monture_Allemande ? 1 : 0; }
