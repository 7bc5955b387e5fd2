/*
 * Keeps, for each thread, the locks it holds and checks each new lock against them: RankedLock
 * calls on_acquire before taking its mutex, on_taken once it holds it and on_release before
 * letting it go. The violation handler is one process-wide std::function behind its own mutex and
 * can be replaced at any time.
 */
#include "base/locks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vexa {

namespace {

struct Held {
    const void* lock;
    LockRank rank;
};

// The locks this thread holds, in the order taken; a recursive lock appears once per lock().
std::vector<Held>& held_locks() {
    thread_local std::vector<Held> held;
    return held;
}

void default_violation(LockRank taking, LockRank held) {
    std::fprintf(stderr, "lock order violated: %s taken while holding %s\n", LockRankName(taking),
                 LockRankName(held));
    std::abort();
}

std::mutex& handler_mutex() {
    static std::mutex m;
    return m;
}

LockOrderViolationHandler& handler() {
    static LockOrderViolationHandler h = default_violation;
    return h;
}

}  // namespace

const char* LockRankName(LockRank rank) {
    switch (rank) {
        case LockRank::Poll: return "PollLock";
        case LockRank::PecRecord: return "PecRecordLock";
        case LockRank::Move: return "MoveLock";
        case LockRank::West: return "WestLock";
        case LockRank::Position: return "PositionLock";
        case LockRank::Speed: return "SpeedLock";
        case LockRank::Encoder: return "EncoderLock";
        case LockRank::Transaction: return "TransactionLock";
        case LockRank::Log: return "LogLock";
    }
    return "?";
}

LockOrderViolationHandler SetLockOrderViolationHandler(LockOrderViolationHandler h) {
    const std::lock_guard guard(handler_mutex());
    LockOrderViolationHandler previous = std::move(handler());
    handler() = h ? std::move(h) : LockOrderViolationHandler(default_violation);
    return previous;
}

namespace lock_order {

void on_acquire(const void* lock, LockRank rank) {
    const std::vector<Held>& held = held_locks();
    // Re-entering a lock already held passes whatever its rank, and a thread holding nothing may
    // take any lock.
    const bool reentry = std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.lock == lock; });
    if (reentry || held.empty()) return;
    const auto innermost = std::max_element(held.begin(), held.end(), [](const Held& a, const Held& b) {
        return static_cast<int>(a.rank) < static_cast<int>(b.rank);
    });
    // Only a rank strictly above the innermost held one passes: holding SpeedLock (60), taking
    // PositionLock (50) calls the handler with (Position, Speed), and another rank-60 lock with
    // (Speed, Speed).
    if (static_cast<int>(innermost->rank) < static_cast<int>(rank)) return;
    LockOrderViolationHandler h;
    {
        const std::lock_guard guard(handler_mutex());
        // The handler is copied under the mutex and called outside it, so a handler may itself
        // call SetLockOrderViolationHandler without deadlocking.
        h = handler();
    }
    h(rank, innermost->rank);
}

void on_taken(const void* lock, LockRank rank) { held_locks().push_back({lock, rank}); }

void on_release(const void* lock) {
    std::vector<Held>& held = held_locks();
    const auto it = std::find_if(held.rbegin(), held.rend(), [&](const Held& h) { return h.lock == lock; });
    // Removes the latest entry for this lock, since a recursive lock may have several;
    // std::next(it).base() is the forward iterator to that same entry.
    if (it != held.rend()) held.erase(std::next(it).base());
}

}  // namespace lock_order

}  // namespace vexa
