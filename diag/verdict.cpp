/*
 * Maps each verdict to its French line and exit code, and combines two verdicts by a private
 * severity rank. The return after each switch gives the corrupted result for a value outside the
 * enum.
 */
#include "verdict.h"

namespace vexa::diag {

namespace {
int rank(Verdict v) {
    switch (v) {
        case Verdict::AllGood: return 0;
        case Verdict::OldFirmware: return 1;
        case Verdict::NoAnswer: return 2;
        case Verdict::Corrupted: return 3;
    }
    return 3;
}
}  // namespace

std::string VerdictText(Verdict v) {
    switch (v) {
        case Verdict::AllGood: return "tout va bien";
        case Verdict::NoAnswer: return "pas de réponse";
        case Verdict::OldFirmware: return "micrologiciel trop ancien";
        case Verdict::Corrupted: return "réponses corrompues : câble ou parasites";
    }
    return "réponses corrompues : câble ou parasites";
}

int VerdictExitCode(Verdict v) {
    switch (v) {
        case Verdict::AllGood: return 0;
        case Verdict::NoAnswer: return 3;
        case Verdict::OldFirmware: return 4;
        case Verdict::Corrupted: return 5;
    }
    return 5;
}

// Ties keep a, since the test is rank(a) >= rank(b). Example: Worse(OldFirmware, NoAnswer)
// compares 1 with 2 and returns NoAnswer.
Verdict Worse(Verdict a, Verdict b) { return rank(a) >= rank(b) ? a : b; }

}  // namespace vexa::diag
