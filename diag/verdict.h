// The one verdict vexa-diag ends with, its line and its exit code. A line that garbles replies is
// told apart from a controller that does not answer and from a firmware that is too old, so that
// nobody reflashes a healthy controller because of a bad cable.
#pragma once
#include <string>

namespace vexa::diag {

inline constexpr int kExitUsage = 1;
inline constexpr int kExitPortUnusable = 2;

enum class Verdict {
    AllGood,      // every value read twice alike and in range
    NoAnswer,     // a device answered nothing
    OldFirmware,  // both readings of the version agree and it is older than the driver accepts
    Corrupted,    // replies came but two readings never agreed or a value was out of range
};

// "tout va bien", "pas de réponse", "micrologiciel trop ancien",
// "réponses corrompues : câble ou parasites".
std::string VerdictText(Verdict v);
// 0, 3, 4, 5.
int VerdictExitCode(Verdict v);
// The verdict of two findings together: a garbling line first (it can fake the others), then a
// silent device, then the firmware.
Verdict Worse(Verdict a, Verdict b);

}  // namespace vexa::diag
