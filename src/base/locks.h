// The driver's locks and the one order in which a thread may take them.
//
// Outermost first; a thread holding a lock may take only locks further down the list (or the
// same recursive lock again):
//   PollLock         one poll at a time (the host's and a GoTo's); held through the whole poll
//   PecRecordLock    the console's PEC requests; the poll sends them under it (-> TransactionLock)
//   MoveLock         the continuous-move speeds
//   WestLock         the pier side
//   PositionLock     the calibration references and the published position
//   SpeedLock        the console's measurements; the poll reads the PEC counter under it
//                    (-> EncoderLock)
//   EncoderLock      the PEC counter, accumulator and correction tables
//   TransactionLock  one request/reply on a link's port
//   LogLock          the diagnostics file; always innermost (every lock above logs)
//
// Debug builds check the order on every lock(): each thread keeps the locks it holds, and taking a
// lock ranked at or above one already held (other than re-entering a recursive lock) calls the
// violation handler, which by default prints both locks and aborts. Release builds take the bare
// mutex.
#pragma once
#include <functional>
#include <mutex>

namespace vexa {

enum class LockRank : int {
    Poll = 10,
    PecRecord = 20,
    Move = 30,
    West = 40,
    Position = 50,
    Speed = 60,
    Encoder = 70,
    Transaction = 80,
    Log = 90,
};

const char* LockRankName(LockRank rank);

#ifdef NDEBUG
inline constexpr bool kLockOrderChecked = false;
#else
inline constexpr bool kLockOrderChecked = true;
#endif

// Called (debug builds) with the rank being taken and the innermost rank already held.
using LockOrderViolationHandler = std::function<void(LockRank taking, LockRank held)>;
// Replaces the handler; returns the previous one. An empty handler restores the default.
LockOrderViolationHandler SetLockOrderViolationHandler(LockOrderViolationHandler handler);

namespace lock_order {
// The per-thread record of held locks (debug builds).
void on_acquire(const void* lock, LockRank rank);
void on_taken(const void* lock, LockRank rank);
void on_release(const void* lock);
}  // namespace lock_order

// A mutex with its rank in the order above; BasicLockable and Lockable, so std::lock_guard,
// std::unique_lock and try_lock work as on the bare mutex.
template <class Mutex>
class RankedLock {
public:
    explicit RankedLock(LockRank rank) : rank_(rank) {}
    RankedLock(const RankedLock&) = delete;
    RankedLock& operator=(const RankedLock&) = delete;

    void lock() {
        if constexpr (kLockOrderChecked) lock_order::on_acquire(this, rank_);
        mutex_.lock();
        if constexpr (kLockOrderChecked) lock_order::on_taken(this, rank_);
    }
    bool try_lock() {
        const bool taken = mutex_.try_lock();
        if (kLockOrderChecked && taken) lock_order::on_taken(this, rank_);
        return taken;
    }
    void unlock() {
        if constexpr (kLockOrderChecked) lock_order::on_release(this);
        mutex_.unlock();
    }
    LockRank rank() const { return rank_; }

private:
    const LockRank rank_;
    Mutex mutex_;
};

// The driver's locks are recursive: an export may call another export's internals.
using Lock = RankedLock<std::recursive_mutex>;
using Guard = std::lock_guard<Lock>;

}  // namespace vexa
