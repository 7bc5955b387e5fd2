/*
 * Keeps one stop time per axis under one mutex. Set bumps a version counter and wakes every
 * waiter. A waiter passes the version it read, so it returns once any entry changed after that
 * read, or when the timeout ends.
 */
#include "state/pulse_stop_schedule.h"

#include <algorithm>

namespace vexa {

void PulseStopSchedule::Set(size_t axis, double due) {
    {
        const std::lock_guard lock(mutex_);
        due_.at(axis) = due;
        ++version_;
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

double PulseStopSchedule::Of(size_t axis) const {
    const std::lock_guard lock(mutex_);
    return due_.at(axis);
}

double PulseStopSchedule::Earliest() const {
    const std::lock_guard lock(mutex_);
    double earliest = 0;
    for (const double d : due_)
        if (d > 0 && (earliest == 0 || d < earliest)) earliest = d;
    return earliest;
}

void PulseStopSchedule::WaitForChange(uint64_t seen, std::chrono::microseconds timeout) const {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait_for(lock, timeout, [&] { return version_ != seen; });
    --waiting_;
}

int PulseStopSchedule::Waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
}

uint64_t PulseStopSchedule::Version() const {
    const std::lock_guard lock(mutex_);
    return version_;
}

}  // namespace vexa
