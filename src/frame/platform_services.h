// The platform services the driver state is built with. Each points at an object that outlives
// the state (owned by the export layer, or by a test).
#pragma once
#include <string>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/tick_source.h"
#include "platform/ui_thread.h"

namespace vexa::ui {
class Toolkit;
}

namespace vexa {

struct PlatformServices {
    platform::Clock* clock = nullptr;
    platform::SerialPortOpener* ports = nullptr;
    platform::MessagePump* pump = nullptr;
    platform::Registry* registry = nullptr;
    // Windows, message boxes and window timers, on the thread that loaded the driver.
    ui::Toolkit* toolkit = nullptr;
    // Periodic ticks of the high-resolution timers; empty: the system's.
    platform::TickSource* ticks = nullptr;
    // Where the settings and log folders go; empty: the user's documents folder.
    std::string documents_folder;
};

}  // namespace vexa
