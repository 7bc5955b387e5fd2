// Engine and tracking-rate exports: axis moves and stops, offsets, speeds, rates, King and PEC.
// They assume a connected driver (the port in link.PortHandle) and raise the driver's error
// when the controller fails, except the two current-speed exports, which report fixed values.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"
#include "base/driver_error.h"
#include "axis/moves.h"
#include "motion/park.h"
#include "axis/rates.h"
#include "axis/speed_reports.h"

namespace {

using vexa::exports::Driver;
using vexa::exports::failing_quietly;
using vexa::exports::raising_on_error;

// The host's capability record, 12 bytes.
constexpr std::array<uint8_t, 12> kCapabilities = {1, 1, 1, 1, 0x10, 0x27, 0x00, 0x00, 1, 0, 1, 1};  // 10000 at 4

// An open array of the host: a pointer and the index of its last element.
std::span<const double> open_array(const double* first, int32_t high) {
    // Rejects a negative high other than -1 and a null pointer that claims elements; both become
    // the driver's error through raising_on_error.
    if (high < -1 || (first == nullptr && high >= 0))
        throw vexa::DriverError("Correction PEC refusée : tableau invalide");
    // high = -1 is the empty array, so a null pointer is accepted there.
    if (high < 0) return {};
    // The host passes the last index, so high = 2 gives a span of 3 elements.
    return {first, static_cast<size_t>(high) + 1};
}

}  // namespace

// Copies the 12-byte capability record into the host's buffer; a null buffer is skipped and the
// result is always true.
extern "C" bool __stdcall InitTelescopeEngineDevice_DLL(void* record) {
    if (record != nullptr) std::memcpy(record, kCapabilities.data(), kCapabilities.size());
    return true;
}

// Each motion export first ends a park in progress through EndParkOnHostOrder, naming the order;
// if that throws, the move is never sent.
extern "C" bool __stdcall MoveEngineDevice_DLL(uint8_t direction, uint8_t speed) {
    return raising_on_error([&] {
        vexa::motion::EndParkOnHostOrder(Driver(), "a move");
        // Only a return of 1 from MoveTelescope counts as success; any other value gives false.
        return vexa::motion::MoveTelescope(Driver(), direction, speed, true) == 1;
    });
}

extern "C" bool __stdcall StopTelescopeEngineDevice_DLL(bool stop_ra, bool stop_dec) {
    return raising_on_error([&] {
        vexa::motion::EndParkOnHostOrder(Driver(), "a stop");
        return vexa::motion::StopTelescope(Driver(), stop_ra, stop_dec);
    });
}

extern "C" bool __stdcall Stop_ALL_TelescopeEngineDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::EndParkOnHostOrder(Driver(), "a stop of both axes");
        return vexa::motion::StopAll(Driver());
    });
}

// The trailing integer argument is ignored.
extern "C" bool __stdcall MoveOffsetDirectADEngineDevice_DLL(double d_alpha, double d_delta, int32_t) {
    return raising_on_error([&] {
        vexa::motion::EndParkOnHostOrder(Driver(), "an offset move");
        return vexa::motion::MoveOffsetDirectAD(Driver(), d_alpha, d_delta);
    });
}

// The value is in-out: the host's current value goes to GetSpeedAlpha by reference and is written
// back; a null pointer is read as 0 and never written.
extern "C" bool __stdcall GetSpeedAlphaEngineDevice_DLL(uint8_t kind, int32_t* value) {
    return raising_on_error([&] {
        int32_t v = value != nullptr ? *value : 0;
        vexa::motion::GetSpeedAlpha(Driver(), kind, v);
        if (value != nullptr) *value = v;
        return true;
    });
}

// Same in-out handling as the alpha export, for the declination axis.
extern "C" bool __stdcall GetSpeedDeltaEngineDevice_DLL(uint8_t kind, int32_t* value) {
    return raising_on_error([&] {
        int32_t v = value != nullptr ? *value : 0;
        vexa::motion::GetSpeedDelta(Driver(), kind, v);
        if (value != nullptr) *value = v;
        return true;
    });
}

// These three exports do nothing and report success.
extern "C" bool __stdcall MoveEventEngineDevice_DLL() { return true; }

extern "C" bool __stdcall CloseEngineTelescopeDevice_DLL() { return true; }

extern "C" bool __stdcall ShowSpeedEngineDevice_DLL(int32_t) { return true; }

// ReturnToSideralSpeed and StopFreeSpeed both end in ReturnToSidereal, each passing its own name.
extern "C" bool __stdcall ReturnToSideralSpeedEngineDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::ReturnToSidereal(Driver(), "ReturnToSideralSpeed");
        return true;
    });
}

extern "C" bool __stdcall StopFreeSpeedDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::ReturnToSidereal(Driver(), "StopFreeSpeed");
        return true;
    });
}

// Passes the right-ascension offset and the declination rate straight through; a failure raises
// the driver's exception.
extern "C" bool __stdcall SetFreeSpeedDevice_DLL(double ra_offset, double dec_rate) {
    return raising_on_error([&] {
        vexa::motion::SetFreeSpeed(Driver(), ra_offset, dec_rate);
        return true;
    });
}

extern "C" bool __stdcall StartSolarSpeedEngineDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::StartSolarRate(Driver());
        return true;
    });
}

extern "C" bool __stdcall StartMoonSpeedEngineDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::StartMoonRate(Driver());
        return true;
    });
}

// 32 bytes of arguments that the host passes and the driver does not use.
extern "C" bool __stdcall StartKingDevice_DLL(double, double, double, double) {
    // Unlike the other rate exports, a failure to start King rate is swallowed and the export
    // still reports true.
    return failing_quietly(
        [] {
            vexa::motion::StartKing(Driver());
            return true;
        },
        true);
}

extern "C" bool __stdcall StopKingDevice_DLL() {
    return raising_on_error([] {
        vexa::motion::StopKing(Driver());
        return true;
    });
}

extern "C" bool __stdcall StartPecSpeedEngineDevice_DLL(const double* periods, int32_t periods_high,
                                                        const double* phases, int32_t phases_high,
                                                        const double* amplitudes, int32_t amplitudes_high) {
    return raising_on_error([&] {
        // Each of the three host arrays is checked by open_array before StartPec sees it, so an
        // invalid one raises before any rate change.
        vexa::motion::StartPec(Driver(), open_array(periods, periods_high), open_array(phases, phases_high),
                               open_array(amplitudes, amplitudes_high));
        return true;
    });
}

extern "C" bool __stdcall StopPec_DLL() {
    return raising_on_error([] {
        vexa::motion::StopPec(Driver());
        return true;
    });
}

extern "C" int32_t __stdcall GetCurrentSpeedRADevice_DLL(double* value) {
    // Always returns 1; if the speed cannot be read, the host gets 0.0.
    const double v = failing_quietly([] { return vexa::motion::CurrentSpeedRA(Driver()); }, 0.0);
    if (value != nullptr) *value = v;
    return 1;
}

extern "C" int32_t __stdcall GetCurrentSpeedDECDevice_DLL(double* value) {
    // A failure here reports 1.0, not the 0.0 used for right ascension.
    const double v = failing_quietly([] { return vexa::motion::CurrentSpeedDEC(Driver()); }, 1.0);
    if (value != nullptr) *value = v;
    return 1;
}

extern "C" void __stdcall GetSpeed_DLL(double* o1, double* o2, double* o3, double* o4, double* o5, double* o6,
                                       double* o7, double* o8, double* o9, double* o10) {
    raising_on_error([&] {
        // The ten speeds are copied to the outputs in order; a null output slot is skipped, so a
        // host may ask for only some of them.
        const std::array<double, 10> speeds = vexa::motion::GetSpeedsRadians(Driver());
        double* const outputs[10] = {o1, o2, o3, o4, o5, o6, o7, o8, o9, o10};
        for (size_t i = 0; i < speeds.size(); ++i)
            if (outputs[i] != nullptr) *outputs[i] = speeds[i];
        return 0;
    });
}
