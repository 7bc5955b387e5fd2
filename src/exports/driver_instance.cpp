/*
 * Builds the process's single driver state lazily, on the first call of Driver(), on top of system
 * clock, serial, message-pump, registry and toolkit services held together in one Instance.
 * std::call_once makes a concurrent first call wait for that one build. note_loading_thread has to
 * run first, from DllMain, so the message pump is built for the loading thread. release_driver
 * deletes the whole Instance, whose members are destroyed in reverse declaration order.
 */
#include "exports/driver_instance.h"

#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/ui_thread.h"
#include "ui/system_toolkit.h"
#include "ui/toolkit_message_pump.h"
#include "windows/window_front_end.h"

namespace vexa::exports {

namespace {

// Everything the export layer owns, in build order; destroyed in reverse.
struct Instance {
    explicit Instance(unsigned long main_thread)
        : clock(platform::make_system_clock()),
          ports(platform::make_system_serial_opener()),
          thread_ids(platform::make_system_message_pump(main_thread)),
          registry(platform::make_system_registry()),
          toolkit(ui::make_system_toolkit(*clock)),
          pump(*toolkit, *thread_ids),
          state(PlatformServices{clock.get(), ports.get(), &pump, registry.get(), toolkit.get(), nullptr, {}}) {
        windows::UseWindowFrontEnd(state);
    }
    // Declaration order is build order: the toolkit needs the clock, the pump needs the toolkit
    // and thread_ids, and state takes raw pointers to all of them, so reordering these members
    // would hand out pointers to objects not yet built.
    std::unique_ptr<platform::Clock> clock;
    std::unique_ptr<platform::SerialPortOpener> ports;
    std::unique_ptr<platform::MessagePump> thread_ids;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<ui::Toolkit> toolkit;
    ui::ToolkitMessagePump pump;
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
