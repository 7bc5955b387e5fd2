// A value read until two readings agree. The controller's replies carry no checksum, so one
// reading cannot tell a garbled byte from a real one: a value counts only when two readings give
// the same thing (or, for a count that moves, things no further apart than it can travel), and
// each reading is first checked against the range the value can take.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace vexa::diag {

// Readings of one value before it is given up.
inline constexpr int kReadAttempts = 10;
// Readings in a row with nothing at all back before the device counts as silent.
inline constexpr int kSilentAttempts = 3;

// One reading: a value, nothing back at all, or something back that cannot be the value
// (refused, cut short, out of range).
template <typename T>
struct Reading {
    enum class Kind { Value, Silent, Garbled };
    Kind kind = Kind::Silent;
    T value{};
    static Reading of(T v) { return {Kind::Value, std::move(v)}; }
    static Reading silent() { return {Kind::Silent, T{}}; }
    static Reading garbled() { return {Kind::Garbled, T{}}; }
};

template <typename T>
struct Agreed {
    enum class Kind { Value, Silent, Garbled };
    Kind kind = Kind::Silent;
    std::optional<T> value;
};

// Reads until two readings in a row agree (`same`), at most kReadAttempts times; between two
// readings `between` runs (a purge of the line). Silent when the device answered nothing
// kSilentAttempts times in a row before any agreement.
template <typename T>
Agreed<T> ReadAgreed(const std::function<Reading<T>()>& read, const std::function<bool(const T&, const T&)>& same,
                     const std::function<void()>& between) {
    std::optional<T> previous;
    int silent_in_a_row = 0;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (attempt > 0) between();
        const Reading<T> r = read();
        if (r.kind == Reading<T>::Kind::Silent) {
            if (++silent_in_a_row >= kSilentAttempts) return {Agreed<T>::Kind::Silent, std::nullopt};
            previous.reset();
            continue;
        }
        silent_in_a_row = 0;
        if (r.kind == Reading<T>::Kind::Garbled) {
            previous.reset();
            continue;
        }
        if (previous && same(*previous, r.value)) return {Agreed<T>::Kind::Value, r.value};
        previous = r.value;
    }
    return {Agreed<T>::Kind::Garbled, std::nullopt};
}

template <typename T>
Agreed<T> ReadAgreed(const std::function<Reading<T>()>& read, const std::function<void()>& between) {
    return ReadAgreed<T>(read, [](const T& a, const T& b) { return a == b; }, between);
}

}  // namespace vexa::diag
