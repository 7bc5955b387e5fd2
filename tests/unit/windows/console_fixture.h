// A driver connected to the in-process simulator on COM3 with the headless toolkit, and the
// console window the connection created.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "unit/connection/connection_fixture.h"
#include "windows/console.h"

namespace vexa::windows::testing {

// A frame as the device received it, parameter bytes with their high bits restored.
struct ReceivedFrame {
    int device = -1;
    uint8_t letter = 0;
    std::array<uint8_t, 4> p{};
};

class ConsoleFixture : public connection::testing::ConnectionFixture {
protected:
    void SetUp() override;

    TFormConsole& console() { return *form_; }
    sim::Line& controller() { return *line_; }
    // Shows the console as the host does and picks a page as the user does.
    void show_page(int index) {
        console().ShowConsole();
        if (index != 0) console().PageConsole.user_select(index);
    }
    // The poll, as the host runs it once a second.
    void poll();
    // Sets the measurements the poll publishes, then refreshes the console.
    template <class F>
    void refresh_with(F&& change) {
        {
            const Guard guard(state().SpeedLock);
            change(state().ConsoleStatus);
        }
        console().HandleMessageUpdate();
    }
    // Frames received since the mark, all letters or one.
    void mark() { mark_ = line_->transcript().size(); }
    std::vector<ReceivedFrame> frames_since_mark(uint8_t letter = 0) const;
    int16_t sim_pec_word(int index0) { return line_->with_device(0, [&](sim::Device& d) { return d.memory().pec_word(index0); }); }
    void set_sim_pec_word(int index0, int16_t v) {
        line_->with_device(0, [&](sim::Device& d) { d.memory().set_pec_word(index0, v); });
    }
    std::string file_in_documents(const std::string& name) const { return documents.path() + name; }

private:
    std::shared_ptr<sim::Line> line_;
    TFormConsole* form_ = nullptr;
    size_t mark_ = 0;
};

}  // namespace vexa::windows::testing
