/*
 * Supplies fixed answers to the core's questions, taken from the front end's settings, and keeps
 * the core's notices in a bounded log shared between threads. The pier side answer comes straight
 * from the setting. A flip is confirmed only when flips are allowed and the flip is not risky.
 * Every notice kind goes to the same log.
 */
#include "service/front_end_answers.h"

#include <memory>
#include <utility>

namespace vexa::service {

namespace {

class SettingOrientation final : public OrientationQuestion {
public:
    explicit SettingOrientation(std::optional<bool> tube_west) : tube_west_(tube_west) {}
    // Both arguments are ignored: the answer is the stored setting, and an empty optional leaves
    // the side unknown.
    std::optional<bool> AskTubeWest(double, bool) override { return tube_west_; }

private:
    std::optional<bool> tube_west_;
};

class SettingFlip final : public FlipConfirmation {
public:
    explicit SettingFlip(bool allowed) : allowed_(allowed) {}
    bool ConfirmFlip(bool risky) override { return allowed_ && !risky; }

private:
    bool allowed_;
};

class KeptNotices final : public Notices {
public:
    explicit KeptNotices(NoticeLog& log) : log_(log) {}
    void Notify(const std::string& text, NoticeKind) override { log_.Add(text); }

private:
    NoticeLog& log_;
};

}  // namespace

void NoticeLog::Add(std::string text) {
    const std::lock_guard lock(mutex_);
    notices_.push_back(std::move(text));
    while (notices_.size() > kKept) notices_.pop_front();
}

std::vector<std::string> NoticeLog::Recent() const {
    const std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller can read it while the core keeps adding
    // notices.
    return {notices_.begin(), notices_.end()};
}

void AnswerFromSettings(FrontEnd& front_end, const FrontEndAnswers& answers, NoticeLog& notices) {
    front_end.orientation = std::make_unique<SettingOrientation>(answers.tube_west);
    front_end.flip = std::make_unique<SettingFlip>(answers.flips_allowed);
    front_end.notices = std::make_unique<KeptNotices>(notices);
    // Resetting these leaves no progress window or port search behind from an earlier setup; no
    // console factory is set either.
    front_end.progress.reset();
    front_end.port_search.reset();
    front_end.make_console = nullptr;
}

}  // namespace vexa::service
