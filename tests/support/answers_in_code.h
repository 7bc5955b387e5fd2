// The core's questions answered in code, as a front end without windows answers them: set the
// answers beforehand, read what was asked, told and shown afterwards.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "state/driver_state.h"

namespace vexa::testing {

struct CodeAnswers {
    // The orientation question: the side to answer (empty: keep the suggested one); each
    // question's suggested side, in order.
    std::optional<bool> tube_west;
    bool orientation_fails = false;  // the question gives no answer
    std::vector<bool> orientation_asked;
    // The flip confirmation: the answer, and each question's `risky`, in order.
    bool flip_go_on = false;
    std::vector<bool> flips_asked;
    // Notices in order, with their kinds.
    std::vector<std::string> notices;
    std::vector<NoticeKind> notice_kinds;
    // Progress reports begun, in order; a report opened with a cancel button reads as
    // cancelled once `cancel_after_refreshes` refreshes have passed (negative: never).
    std::vector<ProgressRequest> progress;
    int cancel_after_refreshes = -1;
    int refreshes = 0;
};

// Answers the state's orientation, flip, notice and progress questions from `answers` (which
// outlives the state's use of it); the port search and the console stay as they are.
void AnswerInCode(DriverState& state, CodeAnswers& answers);

}  // namespace vexa::testing
