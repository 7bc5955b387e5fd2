// A simulated line on a fake clock, reached through the in-process serial port, with small
// helpers that speak the controller's protocol the way the driver does.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "line.h"
#include "platform/clock.h"
#include "protocol.h"
#include "sim_serial_port.h"

namespace vexa::sim::testing {

class SimFixture : public ::testing::Test {
protected:
    explicit SimFixture(LineOptions options = {})
        : line(std::make_shared<Line>(clock, options)),
          port(line, clock, SimSerialPort::Options{}) {
        port.set_timeouts(kReadTimeoutMs, 500);
    }

    static constexpr uint16_t kReadTimeoutMs = 300;

    std::vector<uint8_t> exchange(const std::vector<uint8_t>& request, uint32_t reply_length) {
        port.write(request.data(), static_cast<uint32_t>(request.size()));
        std::vector<uint8_t> reply(reply_length);
        reply.resize(port.read(reply.data(), reply_length));
        return reply;
    }

    std::vector<uint8_t> frame(int device, uint8_t letter, std::array<uint8_t, 4> params = {},
                               uint32_t data_length = 0) {
        const auto bytes = EncodeFrame(static_cast<uint8_t>(kAddressBase + device), letter, params);
        return exchange({bytes.begin(), bytes.end()}, data_length + 1);
    }

    // One raw request; -1 when no byte came back.
    int raw(int device, uint8_t code) {
        const auto reply = exchange({static_cast<uint8_t>(kAddressBase + device), code}, 1);
        return reply.empty() ? -1 : reply[0];
    }

    // The count assembled from four raw requests, most significant byte first.
    int32_t read_count(int device) {
        uint32_t value = 0;
        for (int k = 3; k >= 0; --k) {
            value = (value << 8) | static_cast<uint8_t>(raw(device, static_cast<uint8_t>(kRawEncoderByte0 + k)));
        }
        return static_cast<int32_t>(value);
    }

    bool idle(int device) { return raw(device, kRawStatus) == kStatusIdle; }

    void move_steps(int device, int64_t steps) {
        ASSERT_EQ(frame(device, 'p', EncodeStepCount(steps)), std::vector<uint8_t>{kAck});
    }

    // Polls the status every 100 ms of simulated time until idle; false after `limit_s`.
    bool wait_idle(int device, double limit_s) {
        const double end = clock.seconds() + limit_s;
        while (clock.seconds() < end) {
            if (idle(device)) return true;
            clock.advance_ms(100);
        }
        return false;
    }

    void set_direction(int device, bool reversed) {
        ASSERT_EQ(frame(device, 'L', {0x0C, static_cast<uint8_t>(reversed ? 1 : 0), 0, 0}), std::vector<uint8_t>{kAck});
    }

    platform::FakeClock clock;
    std::shared_ptr<Line> line;
    SimSerialPort port;
};

}  // namespace vexa::sim::testing
