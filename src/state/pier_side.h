// Side of the pier of a German mount, as the poll last found it.
#pragma once
#include "state/driver_state.h"

namespace vexa {

// TelescopeZenithOuest read under WestLock: the tube is west of the pier.
inline bool TelescopeOuest(DriverState& state) {
    const Guard guard(state.WestLock);
    return state.geometry.TelescopeZenithOuest;
}

}  // namespace vexa
