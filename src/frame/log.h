// Diagnostics log: one time-stamped, thread-tagged line per call, appended to a file of its own
// for each load of the driver. Never raises; costs a flag test while disabled.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/locks.h"
#include "platform/clock.h"
#include "platform/ui_thread.h"

namespace vexa {

class Log {
public:
    // Builds the file name, measures the counter tick and creates the log folder.
    Log(platform::Clock& clock, platform::MessagePump& pump, const std::string& documents_folder);

    void set_enabled(bool on) { enabled_.store(on); }
    bool enabled() const { return enabled_.load(); }
    const std::string& file_path() const { return file_path_; }
    const std::string& folder() const { return folder_; }
    Lock& lock() { return LogLock; }

    void WriteLogLine(std::string_view message);
    void TraceBegin(std::string_view tag);
    void TraceEnd(std::string_view tag);
    void TraceInnerBegin(std::string_view tag);
    void TraceInnerEnd(std::string_view tag);
    void LogTagged(std::string_view tag, std::string_view text);
    // One pass of a busy-wait loop: pump messages on the main thread, sleep 20 ms, log.
    void WaitStep(std::string_view tag);

    // The elapsed-time field of a line for e microseconds since the previous line.
    static std::string elapsed_text(int64_t microseconds);

private:
    platform::Clock& clock_;
    platform::MessagePump& pump_;
    std::atomic<bool> enabled_{false};
    Lock LogLock{LockRank::Log};
    std::string folder_;
    std::string file_path_;
    int64_t previous_counter_ = 0;
    double us_per_tick_ = 0;
    unsigned long previous_writer_ = 0;
};

}  // namespace vexa
