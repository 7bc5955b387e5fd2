// A connected driver state whose port is the in-process controller simulator on the fake clock,
// with the simulator's default axes (4608000 steps per turn), and readers of its transcript.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "line.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"

namespace vexa::motion::testing {

// A request as the devices received it; frames have their parameter bytes unfolded.
struct Sent {
    int device = -1;
    bool frame = false;
    uint8_t code = 0;  // the letter of a frame, the code of a raw request
    std::array<uint8_t, 4> p{};
    std::vector<uint8_t> bytes;  // as on the wire
};

inline constexpr uint8_t kStatus = 0xFF, kStopSlewing = 0xF0;

class MotionFixture {
public:
    MotionFixture();

    DriverState& state() { return *driver.state; }
    platform::FakeClock& clock() { return driver.clock; }

    // Every request so far, or since the mark.
    std::vector<Sent> sent() const;
    void mark() { mark_ = line->transcript().size(); }
    std::vector<Sent> sent_since_mark() const;
    // Frames only, since the mark.
    std::vector<Sent> frames_since_mark() const;

    ::vexa::testing::TestDriver driver;
    std::shared_ptr<sim::Line> line;

private:
    size_t mark_ = 0;
};

}  // namespace vexa::motion::testing
