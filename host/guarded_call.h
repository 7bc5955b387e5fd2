// Calls into the driver that survive its structured exception: the failure is caught, its
// French message kept, and the host goes on, as the real host does.
#pragma once
#include <optional>
#include <string>

namespace host {

struct DriverFailure {
    unsigned long code = 0;
    std::string message;  // UTF-8
};

// Runs `call` (a plain function pointer taking the context); returns the failure if the driver
// raised its exception. Other exceptions are not caught.
std::optional<DriverFailure> guarded_call(void (*call)(void* context), void* context);

template <class F>
std::optional<DriverFailure> guarded(F&& f) {
    return guarded_call([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

}  // namespace host
