/*
 * Tests the lock-order checker. RecordedViolations installs a handler that records each (taking,
 * held) rank pair, and restores the previous handler when it goes out of scope. LockOrderTest
 * skips its tests in builds where the order is not checked. The cases cover allowed nestings,
 * re-entry of a recursive lock, wrong nestings each reported once with their ranks, two locks of
 * the same rank, and released locks no longer counting as held.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/locks.h"
#include "support/test_platform.h"

namespace vexa {
namespace {

// Records the violations instead of aborting, for the length of a test.
class RecordedViolations {
public:
    // previous_ keeps the handler that was replaced, so the destructor can put it back.
    RecordedViolations()
        : previous_(SetLockOrderViolationHandler(
              [this](LockRank taking, LockRank held) { seen.emplace_back(taking, held); })) {}
    ~RecordedViolations() { SetLockOrderViolationHandler(std::move(previous_)); }
    // The handler captures this, so a copy would record into the wrong object; copying is
    // therefore deleted.
    RecordedViolations(const RecordedViolations&) = delete;
    RecordedViolations& operator=(const RecordedViolations&) = delete;

    std::vector<std::pair<LockRank, LockRank>> seen;

private:
    LockOrderViolationHandler previous_;
};

struct LockOrderTest : ::testing::Test {
    void SetUp() override {
        if (!kLockOrderChecked) GTEST_SKIP() << "the order is checked in debug builds only";
    }
    testing::TestDriver driver;
    DriverState& state() { return *driver.state; }
};

TEST_F(LockOrderTest, TheDocumentedNestingsPass) {
    RecordedViolations violations;
    {
        // PollLock is taken through std::lock_guard rather than Guard. The three locks nested
        // under it are expected to raise no violation.
        const std::lock_guard poll(state().PollLock);
        const Guard pec(state().PecRecordLock);
        const Guard transaction(state().TransactionLock);
        const Guard log(state().log.lock());
    }
    {
        const Guard speed(state().SpeedLock);
        const Guard encoder(state().EncoderLock);
        const Guard log(state().log.lock());
    }
    EXPECT_TRUE(violations.seen.empty());
}

TEST_F(LockOrderTest, ARecursiveLockTakenAgainPasses) {
    RecordedViolations violations;
    {
        const Guard outer(state().EncoderLock);
        const Guard log(state().log.lock());
        // Re-entering EncoderLock while the log lock is held still raises nothing.
        const Guard again(state().EncoderLock);  // re-entry, although LogLock is held
    }
    EXPECT_TRUE(violations.seen.empty());
}

TEST_F(LockOrderTest, AWrongNestingIsCaught) {
    struct Case {
        Lock* outer;
        Lock* inner;
        LockRank taking, held;
    };
    DriverState& s = state();
    const Case cases[] = {
        {&s.EncoderLock, &s.SpeedLock, LockRank::Speed, LockRank::Encoder},
        {&s.TransactionLock, &s.PecRecordLock, LockRank::PecRecord, LockRank::Transaction},
        {&s.log.lock(), &s.PositionLock, LockRank::Position, LockRank::Log},
        {&s.SpeedLock, &s.MoveLock, LockRank::Move, LockRank::Speed},
    };
    // Each case gets its own recorder, so its count starts at zero.
    for (const Case& c : cases) {
        RecordedViolations violations;
        {
            const Guard outer(*c.outer);
            const Guard inner(*c.inner);
        }
        ASSERT_EQ(violations.seen.size(), 1u) << LockRankName(c.taking);
        // The pair is the rank being taken first, then the rank already held.
        EXPECT_EQ(violations.seen[0], std::make_pair(c.taking, c.held));
    }
}

TEST_F(LockOrderTest, TwoLinksOfTheSameRankDoNotNest) {
    RecordedViolations violations;
    // A second lock with the same Transaction rank; taking it while TransactionLock is held is one
    // violation.
    Lock other(LockRank::Transaction);
    {
        const Guard first(state().TransactionLock);
        const Guard second(other);
    }
    EXPECT_EQ(violations.seen.size(), 1u);
}

TEST_F(LockOrderTest, ReleasedLocksAreForgotten) {
    RecordedViolations violations;
    { const Guard encoder(state().EncoderLock); }
    { const Guard speed(state().SpeedLock); }
    // Locks taken with try_lock and released must also be forgotten. Otherwise taking PecRecord
    // afterwards would look like the Transaction-then-PecRecord nesting caught above.
    ASSERT_TRUE(state().TransactionLock.try_lock());
    state().TransactionLock.unlock();
    { const Guard pec(state().PecRecordLock); }
    EXPECT_TRUE(violations.seen.empty());
}

}  // namespace
}  // namespace vexa
