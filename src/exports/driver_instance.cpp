#include "exports/driver_instance.h"

#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ui_thread.h"

namespace vexa::exports {

namespace {

// Everything the export layer owns, in build order; destroyed in reverse.
struct Instance {
    explicit Instance(unsigned long main_thread)
        : clock(platform::make_system_clock()),
          ports(platform::make_system_serial_opener()),
          pump(platform::make_system_message_pump(main_thread)),
          state(PlatformServices{clock.get(), ports.get(), pump.get(), {}}) {}
    std::unique_ptr<platform::Clock> clock;
    std::unique_ptr<platform::SerialPortOpener> ports;
    std::unique_ptr<platform::MessagePump> pump;
    DriverState state;
};

unsigned long g_loading_thread = 0;
std::once_flag g_built;
Instance* g_instance = nullptr;

}  // namespace

void note_loading_thread(unsigned long thread_id) { g_loading_thread = thread_id; }

DriverState& Driver() {
    std::call_once(g_built, [] { g_instance = new Instance(g_loading_thread); });
    return g_instance->state;
}

void release_driver() {
    delete g_instance;
    g_instance = nullptr;
}

}  // namespace vexa::exports
