// What the model tells a backend: every property change reaches the form's native peer, which
// exists from the first show on; and the driver's message pump drives the toolkit.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "ui/form.h"
#include "ui/headless_toolkit.h"
#include "ui/timer.h"
#include "ui/toolkit_message_pump.h"

namespace vexa::ui {
namespace {

// A backend that records the updates its form peers receive; the rest is headless.
class RecordingToolkit final : public Toolkit {
public:
    // Only form peers are recorded. Timers, dialogs and cross-thread calls go to a HeadlessToolkit
    // on the same clock, so they behave exactly as in the headless backend.
    explicit RecordingToolkit(const platform::Clock& clock) : inner_(clock) {}

    // Appends each update to its toolkit's vectors in call order. It holds a reference, so the
    // toolkit must outlive every peer it creates.
    struct Peer final : FormPeer {
        explicit Peer(RecordingToolkit& tk) : tk_(tk) {}
        void update_form(FormProperty what) override { tk_.form_updates.push_back(what); }
        void update_control(const Control& c, Property what) override { tk_.control_updates.emplace_back(c.name(), what); }
        void run_modal() override {}
        void repaint() override { ++tk_.repaints; }
        Rect window_rect() const override { return {}; }
        void move_window(Point) override {}
        RecordingToolkit& tk_;
    };

    // The counter lets the test prove that one peer serves from the first show onwards and that
    // hiding creates no new one.
    std::unique_ptr<FormPeer> create_form_peer(Form&) override {
        ++peers;
        return std::make_unique<Peer>(*this);
    }
    std::unique_ptr<TimerPeer> create_timer_peer(Timer& t) override { return inner_.create_timer_peer(t); }
    ModalResult message_box(const MessageRequest& r) override { return inner_.message_box(r); }
    std::optional<std::string> file_dialog(const FileRequest& r) override { return inner_.file_dialog(r); }
    void process_pending() override { inner_.process_pending(); }
    void wait_pending(std::chrono::milliseconds timeout) override { inner_.wait_pending(timeout); }
    bool on_ui_thread() const override { return inner_.on_ui_thread(); }
    bool run_on_ui_thread(std::function<void()> call, std::stop_token stop) override { return inner_.run_on_ui_thread(std::move(call), stop); }
    Rect work_area() const override { return inner_.work_area(); }

    int peers = 0;
    int repaints = 0;
    std::vector<FormProperty> form_updates;
    std::vector<std::pair<std::string, Property>> control_updates;

private:
    HeadlessToolkit inner_;
};

TEST(PeerContract, EveryChangeReachesThePeerOnceItExists) {
    platform::FakeClock clock;
    RecordingToolkit tk{clock};
    Form form{tk, "F", "Titre", {100, 100}};
    auto& e = form.add<Edit>("Edit1", {});
    auto& r = form.add<RadioGroup>("RadioGroup1", {});
    auto& p = form.add<ProgressBar>("ProgressBar1", {});
    // The form has not been shown, so no peer has been created yet.
    e.set_text("avant");  // no peer yet: nothing to tell
    EXPECT_EQ(tk.peers, 0);
    EXPECT_TRUE(tk.control_updates.empty());

    form.show();
    EXPECT_EQ(tk.peers, 1);
    // Showing creates the peer and reports exactly one form change, the visibility.
    EXPECT_EQ(tk.form_updates, (std::vector<FormProperty>{FormProperty::Visible}));

    using U = std::pair<std::string, Property>;
    // Each action is paired with the first control update it must cause. Only the front is
    // compared, so an action that also causes further updates still passes.
    const std::vector<std::pair<std::function<void()>, U>> cases{
        {[&] { e.set_text("après"); }, {"Edit1", Property::Text}},
        {[&] { e.set_visible(false); }, {"Edit1", Property::Visible}},
        {[&] { e.set_enabled(false); }, {"Edit1", Property::Enabled}},
        {[&] { e.set_hint("upas/tour"); }, {"Edit1", Property::Hint}},
        {[&] { e.set_font({13, true, colors::red}); }, {"Edit1", Property::Font}},
        {[&] { e.set_bounds({1, 2, 3, 4}); }, {"Edit1", Property::Bounds}},
        {[&] { e.set_read_only(true); }, {"Edit1", Property::Style}},
        {[&] { r.set_items({"a", "b"}); }, {"RadioGroup1", Property::Items}},
        {[&] { r.set_item_index(1); }, {"RadioGroup1", Property::ItemIndex}},
        {[&] { p.set_position(40); }, {"ProgressBar1", Property::Value}},
    };
    for (const auto& [act, expected] : cases) {
        // Clearing first makes front() the first update caused by this action alone.
        tk.control_updates.clear();
        act();
        // The ASSERT ends the test before front() could be called on an empty vector. The streamed
        // control name shows which case failed.
        ASSERT_FALSE(tk.control_updates.empty()) << expected.first;
        EXPECT_EQ(tk.control_updates.front(), expected) << expected.first;
    }
    tk.control_updates.clear();
    e.set_text("après");  // unchanged: nothing to tell
    EXPECT_TRUE(tk.control_updates.empty());

    form.set_caption("Nouveau titre");
    form.repaint();
    form.hide();
    // The repaint goes to repaint() rather than to form_updates, and hiding reports Visible a
    // second time.
    EXPECT_EQ(tk.form_updates, (std::vector<FormProperty>{FormProperty::Visible, FormProperty::Caption, FormProperty::Visible}));
    EXPECT_EQ(tk.repaints, 1);
    // Caption, repaint and hide all went to the peer created at show.
    EXPECT_EQ(tk.peers, 1);
}

TEST(PeerContract, TheDriversMessagePumpRunsCallsAndTimers) {
    platform::FakeClock clock;
    HeadlessToolkit tk{clock};
    // This driver-side pump claims it is never on the main thread and reports a fixed thread id.
    struct Ids final : platform::MessagePump {
        bool on_main_thread() const override { return false; }
        void process_pending() override {}
        unsigned long current_thread_id() const override { return 42; }
    } ids;
    ToolkitMessagePump pump{tk, ids};
    // The answer comes from the toolkit, whose UI thread is this test thread, and not from ids.
    // The thread id, though, comes from ids.
    EXPECT_TRUE(pump.on_main_thread());
    EXPECT_EQ(pump.current_thread_id(), 42u);

    // The timer uses its default interval of 1000 ms, as TimerTest checks.
    Timer t{tk};
    t.set_enabled(true);
    int ticks = 0;
    t.on_timer = [&] { ++ticks; };
    std::atomic<bool> ran{false};
    // The worker sees it is off the main thread, then blocks in run_on_ui_thread until the pump
    // runs its call.
    std::jthread worker([&] {
        EXPECT_FALSE(pump.on_main_thread());
        tk.run_on_ui_thread([&] { ran = true; });
    });
    // After 1000 ms the timer is due. The loop that follows pumps until the worker's call has run,
    // handling the tick along the way.
    clock.advance_ms(1000);
    while (!ran) pump.process_pending();
    worker.join();
    // However many passes the loop made, the clock moved only once, so the timer fired exactly
    // once.
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace vexa::ui
