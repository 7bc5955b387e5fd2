/*
 * Connects a driver to a controller simulated on COM3 and keeps the console form the connection
 * created. It then reads back the 8-byte requests the simulated line logged after the mark,
 * restoring each parameter's high bit from byte 6.
 */
#include "unit/windows/console_fixture.h"

#include "position/poll.h"

namespace vexa::windows::testing {

void ConsoleFixture::SetUp() {
    line_ = add_controller(3);
    ASSERT_TRUE(connect());
    form_ = dynamic_cast<TFormConsole*>(state().ConsoleForm.get());
    ASSERT_NE(form_, nullptr);
    mark();
}

void ConsoleFixture::poll() { ASSERT_TRUE(position::RetrieveDataAlphaDelta_Internal(state())); }

std::vector<ReceivedFrame> ConsoleFixture::frames_since_mark(uint8_t letter) const {
    std::vector<ReceivedFrame> out;
    const auto entries = line_->transcript();
    for (size_t i = mark_; i < entries.size(); ++i) {
        const sim::TranscriptEntry& e = entries[i];
        if (e.kind != sim::TranscriptEntry::Kind::Request || e.bytes.size() != 8) continue;
        ReceivedFrame f;
        f.device = e.device;
        f.letter = e.bytes[1];
        // Bit 3 of byte 6 is the high bit of the first parameter, bit 0 that of the fourth:
        // bytes[6] = 0x0A gives p[0] and p[2] their 0x80 bit.
        constexpr uint8_t weights[4] = {8, 4, 2, 1};
        for (size_t k = 0; k < 4; ++k)
            f.p[k] = static_cast<uint8_t>(e.bytes[2 + k] | ((e.bytes[6] & weights[k]) ? 0x80 : 0));
        if (letter == 0 || f.letter == letter) out.push_back(f);
    }
    return out;
}

}  // namespace vexa::windows::testing
