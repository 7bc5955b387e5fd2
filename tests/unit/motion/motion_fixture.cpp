/*
 * Builds the fixture's driver state around a simulated serial port on the fake clock, with fixed
 * axis resolutions and rates, and turns the simulator's transcript into Sent records. sent and
 * sent_since_mark share one decoder and differ only in the first transcript index they read, which
 * mark sets to the transcript's current size. frames_since_mark then keeps only the eight-byte
 * frames.
 */
#include "unit/motion/motion_fixture.h"

namespace vexa::motion::testing {

namespace {

// Replies are skipped, and so is any request shorter than two bytes, because the code is read from
// byte 1.
std::vector<Sent> requests(const std::vector<sim::TranscriptEntry>& entries, size_t from) {
    std::vector<Sent> out;
    for (size_t i = from; i < entries.size(); ++i) {
        const sim::TranscriptEntry& e = entries[i];
        if (e.kind != sim::TranscriptEntry::Kind::Request || e.bytes.size() < 2) continue;
        Sent s;
        s.device = e.device;
        s.bytes = e.bytes;
        s.code = e.bytes[1];
        // Only eight-byte requests count as frames; any other request keeps p at all zeros.
        s.frame = e.bytes.size() == 8;
        if (s.frame) {
            // Byte 6 carries the high bit of each parameter byte: 8 for the first, down to 1 for
            // the fourth. For example, flags 0x08 over 00 00 00 01 unfolds to p = {0x80, 0, 0, 1}.
            constexpr uint8_t weights[4] = {8, 4, 2, 1};
            for (size_t k = 0; k < 4; ++k)
                s.p[k] = static_cast<uint8_t>(e.bytes[2 + k] | ((e.bytes[6] & weights[k]) ? 0x80 : 0));
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace

// line can be built from driver.clock here because driver is declared before line. The port
// created below shares both.
MotionFixture::MotionFixture() : line(std::make_shared<sim::Line>(driver.clock)) {
    DriverState& s = state();
    auto port = std::make_unique<sim::SimSerialPort>(line, driver.clock, sim::SimSerialPort::Options{});
    // The port takes the link's timeouts before the state takes ownership of it.
    port->set_timeouts(s.link.ReadTimeoutMs, s.link.WriteTimeoutMs);
    s.link.PortHandle = std::move(port);
    AxisSettings& a = s.SpeedIntVEXA;
    a.Resol_AD = a.Resol_DEC = 4608000;
    a.V_Guidage_AD = a.SiderealSpeedAD = 53.479;
    a.V_Corr_P_AD = a.V_Corr_P_DEC = 80.2;
    a.V_Corr_M_AD = a.V_Corr_M_DEC = 26.7;
    a.V_Point_L_AD = a.V_Point_L_DEC = 1000;
    a.V_Point_R_AD = a.V_Point_R_DEC = 20000;
    s.PecRecord.PollIntervalMs = 1000;
}

std::vector<Sent> MotionFixture::sent() const { return requests(line->transcript(), 0); }

std::vector<Sent> MotionFixture::sent_since_mark() const { return requests(line->transcript(), mark_); }

std::vector<Sent> MotionFixture::frames_since_mark() const {
    std::vector<Sent> out;
    for (const Sent& s : sent_since_mark())
        if (s.frame) out.push_back(s);
    return out;
}

}  // namespace vexa::motion::testing
