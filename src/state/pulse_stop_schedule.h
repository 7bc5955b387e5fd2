// When each axis's guide-pulse stop is due, for the poll: the pulse sequences note the time when
// a pulse starts and clear it once its stop was sent (or given up); the poll holds its next
// exchange while a stop is due within it, and wakes as soon as the stop is cleared.
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vexa {

class PulseStopSchedule {
public:
    static constexpr size_t kAxes = 2;  // RA, DEC

    // `due`: seconds on the driver's clock; 0: no stop due. Wakes the waiters.
    void Set(size_t axis, double due);
    void Clear(size_t axis) { Set(axis, 0.0); }
    double Of(size_t axis) const;
    // The earliest stop due; 0 when none is.
    double Earliest() const;
    // Returns when an entry was set or cleared after `seen` (a Version()), or after `timeout` of
    // real time.
    void WaitForChange(uint64_t seen, std::chrono::microseconds timeout) const;
    uint64_t Version() const;
    // How many threads wait in WaitForChange now.
    int Waiting() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::array<double, kAxes> due_{};
    uint64_t version_ = 0;
    mutable int waiting_ = 0;
};

}  // namespace vexa
