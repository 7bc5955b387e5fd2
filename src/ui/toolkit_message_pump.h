// The driver's message pump on top of a form toolkit: processing pending messages also runs the
// toolkit's queued calls and due timers (so that busy waits keep the headless backend alive too).
#pragma once
#include "platform/ui_thread.h"
#include "ui/toolkit.h"

namespace vexa::ui {

class ToolkitMessagePump final : public platform::MessagePump {
public:
    // `thread_ids` numbers the threads; the toolkit's user-interface thread is the main thread.
    ToolkitMessagePump(Toolkit& toolkit, platform::MessagePump& thread_ids) : toolkit_(toolkit), ids_(thread_ids) {}
    bool on_main_thread() const override { return toolkit_.on_ui_thread(); }
    void process_pending() override { toolkit_.process_pending(); }
    unsigned long current_thread_id() const override { return ids_.current_thread_id(); }

private:
    Toolkit& toolkit_;
    platform::MessagePump& ids_;
};

}  // namespace vexa::ui
