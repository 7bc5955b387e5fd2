/*
 * Builds a link either on the driver's shared transaction lock with no port yet, or on a port of
 * its own with a lock it owns.
 */
#include "link/link.h"

namespace vexa::link {

Link::Link(Log& log, platform::Clock& clock, Lock& transaction_lock, platform::SerialPortOpener* ports)
    : log_(log), clock_(clock), ports_(ports), lock_(&transaction_lock) {}

// lock_ points into own_lock_, which is declared before it and so is already built.
Link::Link(platform::PortHandle port, Log& log, platform::Clock& clock, LinkSettings settings,
           platform::SerialPortOpener* ports)
    : LinkSettings(settings),
      PortHandle(std::move(port)),
      log_(log),
      clock_(clock),
      ports_(ports),
      own_lock_(std::make_unique<Lock>(LockRank::Transaction)),
      lock_(own_lock_.get()) {
    if (PortHandle) PortHandle->set_timeouts(ReadTimeoutMs, WriteTimeoutMs);
}

}  // namespace vexa::link
