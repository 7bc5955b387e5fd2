#include "link/link.h"

namespace vexa::link {

Link::Link(Log& log, platform::Clock& clock, Lock& transaction_lock)
    : log_(log), clock_(clock), lock_(&transaction_lock) {}

Link::Link(platform::PortHandle port, Log& log, platform::Clock& clock, LinkSettings settings)
    : LinkSettings(settings),
      PortHandle(std::move(port)),
      log_(log),
      clock_(clock),
      own_lock_(std::make_unique<Lock>(LockRank::Transaction)),
      lock_(own_lock_.get()) {
    if (PortHandle) PortHandle->set_timeouts(ReadTimeoutMs, WriteTimeoutMs);
}

}  // namespace vexa::link
