/*
 * Writes the diagnostics log. The constructor names a file with ten random digits, measures
 * microseconds per counter tick over a 200 ms sleep and creates the logs folder. WriteLogLine then
 * appends one line per call under the log lock, carrying the writer's thread, the local time with
 * milliseconds and the time since the previous line. The trace, tagged and wait helpers all go
 * through WriteLogLine, so all of them stay silent while logging is disabled.
 */
#include "frame/log.h"

#include <cmath>
#include <random>

#include "base/text.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace vexa {

namespace {

// Ten decimal digits drawn one at a time from a clock-seeded generator: each load gets a new file.
std::string random_digits(const platform::Clock& clock) {
    // The counter XORed with the local time in microseconds seeds the generator, so the seed
    // changes from one load to the next.
    std::minstd_rand gen(static_cast<std::minstd_rand::result_type>(clock.counter() ^ static_cast<int64_t>(clock.now_local() * 1e6)));
    std::uniform_int_distribution<int> digit(0, 9);
    std::string s;
    for (int i = 0; i < 10; ++i) s.push_back(static_cast<char>('0' + digit(gen)));
    return s;
}

int milliseconds_of(double local_days) {
    const double ms_of_day = (local_days - std::floor(local_days)) * 86'400'000.0;
    // Milliseconds within the second: the day fraction in ms, with 1e-4 added so a value a hair
    // under a whole ms is not floored one too low; e.g. 0.5 days plus 1234 ms gives 43,201,234 %
    // 1000 = 234.
    return static_cast<int>(static_cast<int64_t>(std::floor(ms_of_day + 1e-4)) % 1000);
}

}  // namespace

Log::Log(platform::Clock& clock, platform::MessagePump& pump, const std::string& documents_folder)
    : clock_(clock), pump_(pump) {
    const std::string name = "VEXAII_DLL_" + random_digits(clock) + ".log";
    previous_counter_ = clock.counter();
    const int64_t before = clock.counter();
    clock.sleep_ms(200);
    const int64_t after = clock.counter();
    // Microseconds per tick from the measured 200 ms, e.g. 2,000,000 ticks give 200 / 2,000,000 ×
    // 1000 = 0.1 µs. If the counter did not advance, the counter frequency is used instead.
    us_per_tick_ = after > before ? 200.0 / static_cast<double>(after - before) * 1000.0
                                  : 1e6 / static_cast<double>(clock.counter_frequency());
    // With no documents folder the file path stays empty: lines are still formatted, but nothing
    // is written.
    if (!documents_folder.empty()) {
        folder_ = documents_folder + "VEXAII" + platform::kPathSeparator + "VEXAII_logs" + platform::kPathSeparator;
        platform::create_folders(folder_);
        file_path_ = folder_ + name;
    }
    // The loading thread counts as the previous writer, so the first line it writes starts with a
    // space rather than '@'.
    previous_writer_ = pump.current_thread_id();
}

std::string Log::elapsed_text(int64_t e) {
    // E.g. 850 gives " {850 µs}", 12,345 gives " {12.3 ms}" and 2,500,000 gives " {2.5 s}".
    if (e < 1000) return text::format(" {%d µs}", e);
    if (e < 1'000'000) return text::format(" {%1.1f ms}", static_cast<double>(e) / 1000.0);
    return text::format(" {%1.1f s}", static_cast<double>(e) / 1'000'000.0);
}

void Log::WriteLogLine(std::string_view message) {
    if (!enabled()) return;
    const std::lock_guard guard(LogLock);
    try {
        const int64_t now = clock_.counter();
        const double t = clock_.now_local();
        // Ticks since the previous line, converted to whole microseconds. previous_counter_ only
        // moves once a line has been built, and only under the lock.
        const auto e = static_cast<int64_t>(std::nearbyint(static_cast<double>(now - previous_counter_) * us_per_tick_));
        const unsigned long thread = pump_.current_thread_id();
        // '@' marks a line whose thread differs from the previous line's writer.
        std::string line = thread == previous_writer_ ? " " : "@";
        line += "[0x" + text::hex_upper(thread, 4) + "]: ";
        line += platform::short_date_long_time(t) + "." + text::format("%.3d", milliseconds_of(t));
        line += elapsed_text(e) + " : ";
        line += message;
        line += "\r\n";
        if (!file_path_.empty()) platform::append_to_file(file_path_, platform::utf8_to_ansi(line));
        previous_counter_ = now;
        previous_writer_ = thread;
    } catch (...) {
        // A log line is never worth a failure of the operation that writes it.
    }
}

void Log::TraceBegin(std::string_view tag) {
    WriteLogLine("^");
    WriteLogLine(std::string(tag) + " enter");
}

void Log::TraceEnd(std::string_view tag) {
    WriteLogLine(std::string(tag) + " exit");
    WriteLogLine("¤");
}

void Log::TraceInnerBegin(std::string_view tag) { WriteLogLine("->>>  " + std::string(tag) + " enter"); }

void Log::TraceInnerEnd(std::string_view tag) { WriteLogLine(std::string(tag) + " exit  ->>>"); }

void Log::LogTagged(std::string_view tag, std::string_view text) {
    // Tests the flag before building the tagged text, so disabled logging also skips the
    // concatenation.
    if (!enabled()) return;
    WriteLogLine("(" + std::string(tag) + ") " + std::string(text));
}

void Log::WaitStep(std::string_view tag) {
    // Messages are pumped only on the main thread, which keeps its windows responsive during a
    // busy wait; other threads only sleep.
    if (pump_.on_main_thread()) pump_.process_pending();
    clock_.sleep_ms(20);
    WriteLogLine("Waiting >>> [" + std::string(tag) + "]");
}

}  // namespace vexa
