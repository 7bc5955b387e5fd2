// Where C++ failures stop: no C++ exception ever leaves an export. An export that fails with a
// message raises the driver's structured exception instead, which any Windows host can catch.
#pragma once
#include <cstdint>
#include <string>

namespace vexa::exports {

// Exception code of the driver's failures (customer bit set, "VEX").
inline constexpr uint32_t kDriverExceptionCode = 0xE0564558u;
// Its record: ExceptionInformation[0] = pointer to the zero-terminated UTF-16 message,
// ExceptionInformation[1] = its length in UTF-16 units. The text stays valid until the next
// failure on the same thread.
inline constexpr uint32_t kDriverExceptionArgs = 2;

// Raises the driver's non-continuable structured exception with a UTF-8 message.
[[noreturn]] void raise_driver_exception(const std::string& message);

// Runs an export's body; a C++ exception becomes the driver's structured exception.
template <class Body>
auto raising_on_error(Body body) -> decltype(body()) {
    std::string message;
    try {
        return body();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Erreur interne du pilote VEXA II";
    }
    // Raised outside the catch block, so no C++ exception is in flight while the host unwinds.
    raise_driver_exception(message);
}

// Runs an export's body; any failure gives the fallback result.
template <class Body, class Result>
Result failing_quietly(Body body, Result fallback) {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

}  // namespace vexa::exports
