// Main-thread identity and pending-message processing.
#pragma once
#include <memory>

namespace vexa::platform {

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // True on the thread that loaded the driver (normally the host's user-interface thread).
    virtual bool on_main_thread() const = 0;
    // Dispatches the window messages waiting for the calling thread, without blocking.
    virtual void process_pending() = 0;
    // Identifier of the calling thread, as the system numbers threads.
    virtual unsigned long current_thread_id() const = 0;
};

// The main thread is the given thread, or the calling one when 0.
std::unique_ptr<MessagePump> make_system_message_pump(unsigned long main_thread_id = 0);

}  // namespace vexa::platform
