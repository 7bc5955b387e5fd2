#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ui_thread.h"

namespace vexa::platform {

namespace {

unsigned long thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// Without a window system there are no messages to process; the main thread is still known so
// that waits behave as they do on Windows.
class PosixMessagePump final : public MessagePump {
public:
    explicit PosixMessagePump(unsigned long main) : main_(main ? main : thread_id()) {}
    bool on_main_thread() const override { return thread_id() == main_; }
    void process_pending() override {}
    unsigned long current_thread_id() const override { return thread_id(); }

private:
    unsigned long main_;
};

}  // namespace

std::unique_ptr<MessagePump> make_system_message_pump(unsigned long main_thread_id) {
    return std::make_unique<PosixMessagePump>(main_thread_id);
}

}  // namespace vexa::platform
