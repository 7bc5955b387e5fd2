// The core's questions answered from a front end's own settings, as a program without windows
// must: the side of the pier at connection is a setting the user gives once, a flip on order goes
// on only when the user allowed flips and the flipped position lies outside the critical zones,
// notices are kept for the front end to show, progress is only logged.
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/questions.h"

namespace vexa::service {

struct FrontEndAnswers {
    // German mount at connection: true tube west, false tube east; empty: not known yet (the
    // side saved by the last close stays in force, and the front end refuses to move).
    std::optional<bool> tube_west;
    // A flip on order goes on without asking (never into the critical zones).
    bool flips_allowed = false;
};

// The last notices of the core, shared between the core thread and the front end's threads.
class NoticeLog {
public:
    void Add(std::string text);
    // The notices kept, oldest first (at most kKept).
    std::vector<std::string> Recent() const;
    static constexpr size_t kKept = 16;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> notices_;
};

// Sets the state's questions to answers from `answers`; notices go to `notices` (which outlives
// the state's use of it). No port search, no console, no progress window.
void AnswerFromSettings(FrontEnd& front_end, const FrontEndAnswers& answers, NoticeLog& notices);

}  // namespace vexa::service
