#include "state/driver_state.h"

#include "platform/paths.h"

namespace vexa {

namespace {

std::string resolve_documents(const PlatformServices& services) {
    return services.documents_folder.empty() ? platform::documents_folder() : services.documents_folder;
}

}  // namespace

// Members are built in declaration order: the WestLock..PositionLock group, then the log with its
// LogLock (flag off, file name, counter tick, folder), then TransactionLock, then SpeedLock and
// PecRecordLock; the console's measured speeds start at zero. Nothing touches the registry.
DriverState::DriverState(PlatformServices services)
    : platform(std::move(services)),
      documents_folder(resolve_documents(platform)),
      log(*platform.clock, *platform.pump, documents_folder) {}

DriverState::~DriverState() = default;

}  // namespace vexa
