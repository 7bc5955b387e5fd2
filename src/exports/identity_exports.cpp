// Identity exports: how the host recognises the plug-in.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "exports/driver_instance.h"
#include "exports/error_boundary.h"
#include "state/identity.h"

namespace {

// The host's identity record: 24 bytes in the 32-bit product (kind byte at offset 4, bytes 5 to 7
// zero); the 64-bit test build keeps the same order with pointer-sized slots.
#pragma pack(push, 1)
struct IdentityRecord {
    const char16_t* product;
    uint8_t kind;
    uint8_t zero[sizeof(void*) - 1];
    const char16_t* author;
    const char16_t* description;
    const char16_t* version;
    const char16_t* date;
};
#pragma pack(pop)
static_assert(sizeof(IdentityRecord) == 6 * sizeof(void*), "six pointer-sized slots");
static_assert(sizeof(void*) != 4 || sizeof(IdentityRecord) == 24, "the host reads 24 bytes");

}  // namespace

extern "C" void __stdcall ReturnDLLinfos(void* host_record) {
    using namespace vexa;
    exports::failing_quietly(
        [&] {
            DriverState& state = exports::Driver();
            FillIdentity(state);
            IdentityRecord record{};
            record.product = state.identity[kProduct].data();
            record.kind = kPluginKind;
            record.author = state.identity[kAuthor].data();
            record.description = state.identity[kDescription].data();
            record.version = state.identity[kVersion].data();
            record.date = state.identity[kDate].data();
            if (host_record != nullptr) std::memcpy(host_record, &record, sizeof record);
            return 0;
        },
        0);
}

extern "C" const char16_t* __stdcall GetDLLVer() {
    using namespace vexa;
    return exports::failing_quietly([] { return GetDLLVerText(exports::Driver()); },
                                    static_cast<const char16_t*>(u"VEXAII DLL version Version inconnue !"));
}
