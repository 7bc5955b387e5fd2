/*
 * Adapters that plug a CodeAnswers record into a state's front end. Each adapter holds a reference
 * to the same record, writes down what it was asked or told, and answers from the fields set
 * beforehand. AnswerInCode replaces four front-end slots, and since the adapters keep only a
 * reference, the record must outlive them.
 */
#include "support/answers_in_code.h"

namespace vexa::testing {

namespace {

class Orientation final : public OrientationQuestion {
public:
    explicit Orientation(CodeAnswers& a) : a_(a) {}
    // The question is recorded before the failure check, so a failing question still shows in
    // orientation_asked. When no tube_west is set, the suggested side comes back as the answer.
    std::optional<bool> AskTubeWest(double, bool west_now) override {
        a_.orientation_asked.push_back(west_now);
        if (a_.orientation_fails) return std::nullopt;
        return a_.tube_west.value_or(west_now);
    }

private:
    CodeAnswers& a_;
};

class Flip final : public FlipConfirmation {
public:
    explicit Flip(CodeAnswers& a) : a_(a) {}
    bool ConfirmFlip(bool risky) override {
        a_.flips_asked.push_back(risky);
        return a_.flip_go_on;
    }

private:
    CodeAnswers& a_;
};

class Told final : public Notices {
public:
    explicit Told(CodeAnswers& a) : a_(a) {}
    void Notify(const std::string& text, NoticeKind kind) override {
        a_.notices.push_back(text);
        a_.notice_kinds.push_back(kind);
    }

private:
    CodeAnswers& a_;
};

class Report final : public Progress {
public:
    explicit Report(CodeAnswers& a) : a_(a) {}
    void Refresh() override { ++a_.refreshes; }
    // Every Report shares the record's one counter, so refreshes from all reports count together.
    // For example, with cancel_after_refreshes at 2 a report reads as cancelled from the second
    // Refresh on, with 0 it is cancelled at once, and with a negative value it is never cancelled.
    bool Cancelled() const override { return a_.cancel_after_refreshes >= 0 && a_.refreshes >= a_.cancel_after_refreshes; }

private:
    CodeAnswers& a_;
};

class Reports final : public ProgressReports {
public:
    explicit Reports(CodeAnswers& a) : a_(a) {}
    // Each Begin records its request and hands out a fresh Report tied to the same record.
    std::unique_ptr<Progress> Begin(const ProgressRequest& request) override {
        a_.progress.push_back(request);
        return std::make_unique<Report>(a_);
    }

private:
    CodeAnswers& a_;
};

}  // namespace

void AnswerInCode(DriverState& state, CodeAnswers& answers) {
    FrontEnd& f = state.front_end;
    f.orientation = std::make_unique<Orientation>(answers);
    f.flip = std::make_unique<Flip>(answers);
    f.notices = std::make_unique<Told>(answers);
    f.progress = std::make_unique<Reports>(answers);
}

}  // namespace vexa::testing
