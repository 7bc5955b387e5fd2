// A count of the threads inside a scope: one more on entry, one less on every path out, so that
// other threads can see that one is there (a stop under way, a pulse request waiting for its axis).
#pragma once
#include <atomic>
#include <cstdint>

namespace vexa {

class ScopedCount {
public:
    explicit ScopedCount(std::atomic<int32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~ScopedCount() { count_.fetch_sub(1); }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;

private:
    std::atomic<int32_t>& count_;
};

}  // namespace vexa
