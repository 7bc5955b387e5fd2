/*
 * Gives the driver a serial port whose other end is a simulated Line. write hands bytes to the
 * line at once and queues the timed replies in inbox_. read takes the queued bytes due within the
 * read time-out, then moves time on to the last arrival or to the deadline. SimPortOpener keeps
 * one slot per port number with a shared open flag; each port sets it on creation and clears it on
 * destruction, so a second open of the same number fails while the first handle lives. mutex_
 * guards inbox_ and the time-outs.
 */
#include "sim_serial_port.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/clock.h"

namespace vexa::sim {

SimSerialPort::SimSerialPort(std::shared_ptr<Line> line, platform::Clock& clock, Options options,
                             std::shared_ptr<std::atomic<bool>> open_flag)
    : line_(std::move(line)), clock_(clock), options_(options), open_flag_(std::move(open_flag)) {
    // The flag is shared with the opener's slot, so setting it makes is_open true and refuses
    // further opens of that number.
    if (open_flag_) *open_flag_ = true;
}

SimSerialPort::~SimSerialPort() {
    if (open_flag_) *open_flag_ = false;
}

bool SimSerialPort::configure() { return options_.configurable && !line_->closed(); }

void SimSerialPort::set_timeouts(uint16_t read_ms, uint16_t write_ms) {
    std::lock_guard lock(mutex_);
    read_ms_ = read_ms;
    write_ms_ = write_ms;
}

bool SimSerialPort::purge(bool full) {
    if (line_->closed()) return false;
    if (full) {
        const double now = line_->now();
        std::lock_guard lock(mutex_);
        // A full purge drops only bytes that have arrived by the line's clock; replies due later
        // stay queued for a later read.
        std::erase_if(inbox_, [now](const TimedByte& b) { return b.time <= now; });
    }
    return true;
}

uint32_t SimSerialPort::write(const uint8_t* data, uint32_t count) {
    if (line_->closed() || data == nullptr) return 0;
    const auto replies = line_->receive(std::span<const uint8_t>(data, count));
    std::lock_guard lock(mutex_);
    // Replies carry their own arrival times and are queued even before they are due; read decides
    // when they count.
    inbox_.insert(inbox_.end(), replies.begin(), replies.end());
    return count;
}

uint32_t SimSerialPort::read(uint8_t* data, uint32_t count) {
    if (line_->closed() || data == nullptr) return 0;
    const double now = line_->now();
    double deadline = now;
    uint32_t taken = 0;
    double last = now;
    {
        std::lock_guard lock(mutex_);
        deadline = now + read_ms_ / 1000.0;
        // Bytes are taken from the front while they are due by the deadline; with read_ms_ at 0,
        // only bytes that have already arrived qualify.
        while (taken < count && !inbox_.empty() && inbox_.front().time <= deadline) {
            data[taken++] = inbox_.front().value;
            last = std::max(last, inbox_.front().time);
            inbox_.pop_front();
        }
    }
    // A complete read waits only until its last byte's arrival, while a short read waits out the
    // whole time-out. Example: read_ms_ 500, now 10.0 and count 3 with bytes due at 10.1 and 10.2
    // takes two bytes and waits until 10.5.
    wait_until(taken == count ? last : deadline);
    return taken;
}

void SimSerialPort::clear_dtr() {
    if (!line_->closed()) line_->note_dtr_cleared();
}

void SimSerialPort::wait_until(double t) {
    const double left = t - line_->now();
    if (left <= 0.0) return;
    // A FakeClock is advanced by the remaining time in microseconds, rounded up, instead of
    // sleeping; any other clock sleeps whole milliseconds, rounded up.
    if (auto* fake = dynamic_cast<platform::FakeClock*>(&clock_)) {
        fake->advance_us(static_cast<int64_t>(std::ceil(left * 1e6)));
    } else {
        clock_.sleep_ms(static_cast<uint32_t>(std::ceil(left * 1000.0)));
    }
}

void SimPortOpener::attach(int number, std::shared_ptr<Line> line, SimSerialPort::Options options) {
    std::lock_guard lock(mutex_);
    // operator[] creates the slot with a fresh open flag for a new number; attaching an existing
    // number again keeps its flag.
    Slot& slot = slots_[number];
    slot.line = std::move(line);
    slot.options = options;
}

void SimPortOpener::detach(int number) {
    std::lock_guard lock(mutex_);
    slots_.erase(number);
}

bool SimPortOpener::is_open(int number) const {
    std::lock_guard lock(mutex_);
    const auto it = slots_.find(number);
    // Read through the slot's flag, so a detached number reads as closed even while a handle is
    // still alive.
    return it != slots_.end() && *it->second.open;
}

int SimPortOpener::open_attempts(int number) const {
    std::lock_guard lock(mutex_);
    const auto it = attempts_.find(number);
    return it == attempts_.end() ? 0 : it->second;
}

platform::PortHandle SimPortOpener::open(const std::string& device_path) {
    const auto number = PortNumber(device_path);
    if (!number) return nullptr;
    std::lock_guard lock(mutex_);
    // Counted before the slot checks, so refused opens are counted too; paths that are not COM
    // names are not counted.
    ++attempts_[*number];
    const auto it = slots_.find(*number);
    // Refused when the number is unattached, already open or has no line.
    if (it == slots_.end() || *it->second.open || !it->second.line) return nullptr;
    return std::make_unique<SimSerialPort>(it->second.line, clock_, it->second.options, it->second.open);
}

std::optional<int> SimPortOpener::PortNumber(std::string_view path) {
    constexpr std::string_view kLongPrefix = "\\\\.\\";
    if (path.starts_with(kLongPrefix)) path.remove_prefix(kLongPrefix.size());
    if (path.size() < 4) return std::nullopt;
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    if (upper(path[0]) != 'C' || upper(path[1]) != 'O' || upper(path[2]) != 'M') return std::nullopt;
    int value = 0;
    for (size_t i = 3; i < path.size(); ++i) {
        // Only digits may follow COM, and the cap stops overflow on long digit strings: "com07"
        // gives 7, and "COM" alone was already rejected by the length check.
        if (path[i] < '0' || path[i] > '9' || value > 100000) return std::nullopt;
        value = value * 10 + (path[i] - '0');
    }
    return value;
}

}  // namespace vexa::sim
