// Park exports: the park in three slews, the unpark onto the park position, and the two flags.
// The park and the unpark raise the driver's error for bad input, before connecting and when
// the controller fails.
#include <windows.h>

#include <cstdint>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"
#include "motion/park.h"

using vexa::exports::Driver;
using vexa::exports::raising_on_error;

extern "C" bool __stdcall ParkTel_DLL(double hour_angle, double delta) {
    return raising_on_error([&] { return vexa::motion::ParkTel(Driver(), hour_angle, delta); });
}

extern "C" bool __stdcall UnParkTel_DLL() {
    return raising_on_error([] { return vexa::motion::UnParkTel(Driver()); });
}

extern "C" bool __stdcall IsParkedDevice_DLL(uint8_t* parked) {
    if (parked != nullptr) *parked = Driver().flags.IsParked ? 1 : 0;
    return true;
}

extern "C" bool __stdcall IsParkingDevice_DLL(uint8_t* parking) {
    if (parking != nullptr) *parking = Driver().flags.IsParking ? 1 : 0;
    return true;
}
