/*
 * An in-memory serial port. Each write is recorded, and the responder's reply to it is appended to
 * a queue of pending bytes that reads then drain in order. A read that comes up short advances the
 * fake clock by the read time-out set through set_timeouts. ScriptedOpener maps device paths to
 * shared ports and wraps each one in a new Proxy per open, so closing a handle destroys only the
 * proxy, while the port with its queue and history survives a reopen.
 */
#include "support/scripted_port.h"

#include <algorithm>

namespace vexa::testing {

uint32_t ScriptedPort::write(const uint8_t* data, uint32_t count) {
    Bytes written(data, data + count);
    // The responder is called before the lock is taken, so it may call writes() without
    // deadlocking.
    const Bytes reply = responder_(written);
    const std::lock_guard lock(mutex_);
    writes_.push_back(std::move(written));
    pending_.insert(pending_.end(), reply.begin(), reply.end());
    // The full count is always reported as written.
    return count;
}

uint32_t ScriptedPort::read(uint8_t* data, uint32_t count) {
    uint32_t n = 0;
    {
        const std::lock_guard lock(mutex_);
        while (n < count && !pending_.empty()) {
            data[n++] = pending_.front();
            pending_.pop_front();
        }
    }
    // With a 200 ms time-out, asking for 2 bytes with 1 pending returns 1 and moves the clock 200
    // ms. Nothing pending costs the same, and a fully satisfied read costs no time.
    if (n < count) clock_.advance_ms(read_timeout_ms_);
    return n;
}

std::vector<ScriptedPort::Bytes> ScriptedPort::writes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}

namespace {

class Proxy final : public platform::SerialPort {
public:
    explicit Proxy(std::shared_ptr<ScriptedPort> port) : port_(std::move(port)) {}
    bool configure() override { return port_->configure(); }
    void set_timeouts(uint16_t r, uint16_t w) override { port_->set_timeouts(r, w); }
    bool purge(bool full) override { return port_->purge(full); }
    uint32_t write(const uint8_t* d, uint32_t n) override { return port_->write(d, n); }
    uint32_t read(uint8_t* d, uint32_t n) override { return port_->read(d, n); }
    void clear_dtr() override { port_->clear_dtr(); }

private:
    std::shared_ptr<ScriptedPort> port_;
};

}  // namespace

void ScriptedOpener::add(const std::string& path, std::shared_ptr<ScriptedPort> port) {
    ports_.emplace_back(path, std::move(port));
}

// Every request is recorded in opened, including those that find no port. When a path was added
// twice, the first entry wins.
platform::PortHandle ScriptedOpener::open(const std::string& device_path) {
    opened.push_back(device_path);
    const auto it = std::find_if(ports_.begin(), ports_.end(), [&](const auto& p) { return p.first == device_path; });
    if (it == ports_.end()) return nullptr;
    return std::make_unique<Proxy>(it->second);
}

}  // namespace vexa::testing
