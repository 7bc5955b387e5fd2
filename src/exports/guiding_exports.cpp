// Pulse-guiding exports: the asynchronous pulse that an autoguider sends, the synchronous one,
// and the question whether a pulse still runs. Durations and directions are the low 16 bits of
// each 32-bit argument.
#include <windows.h>

#include <cstdint>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"
#include "motion/pulse_guiding.h"

namespace {

using vexa::exports::Driver;
using vexa::motion::PulseRequest;

}  // namespace

// Returns at once; false on any error, never an exception.
extern "C" bool __stdcall PulseGuideAscomDevice_DLL(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms,
                                                    uint32_t dec_ms) {
    return vexa::exports::failing_quietly(
        [&] {
            return vexa::motion::PulseGuideAscom(Driver(), PulseRequest::FromArguments(ra_dir, dec_dir, ra_ms, dec_ms));
        },
        false);
}

// Returns when both pulses are over.
extern "C" bool __stdcall PulseGuideDevice_DLL(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms, uint32_t dec_ms) {
    return vexa::exports::raising_on_error([&] {
        return vexa::motion::PulseGuide(Driver(), PulseRequest::FromArguments(ra_dir, dec_dir, ra_ms, dec_ms));
    });
}

extern "C" bool __stdcall IsPulseGuidingDevice_DLL() {
    return vexa::exports::failing_quietly([] { return vexa::motion::IsPulseGuiding(Driver()); }, false);
}
