// Calls from worker threads onto the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "ui/form.h"
#include "ui/headless_toolkit.h"

namespace vexa::ui {
namespace {

struct UiThreadTest : ::testing::Test {
    platform::FakeClock clock;
    std::unique_ptr<HeadlessToolkit> toolkit = std::make_unique<HeadlessToolkit>(clock);
};

// The search window's pattern: a worker updates a panel for each port, then closes the window,
// while the caller waits in the window's modal loop.
TEST_F(UiThreadTest, WorkerUpdatesAndClosesAModalForm) {
    Form form{*toolkit, "Form_scan_vexa", "Recherche de VEXA", {277, 111}};
    auto& info = form.add<Panel>("Panel_Info", {16, 16, 257, 33});
    std::vector<std::string> shown;
    const auto ui_thread = std::this_thread::get_id();
    std::atomic<bool> all_on_ui{true};
    std::jthread worker;
    form.on_show = [&] {
        worker = std::jthread([&] {
            for (int port : {1, 3, 5}) {
                toolkit->run_on_ui_thread([&, port] {
                    all_on_ui = all_on_ui && std::this_thread::get_id() == ui_thread;
                    info.set_text("Recherche VEXA sur COM " + std::to_string(port));
                    shown.push_back(info.text());
                });
            }
            toolkit->run_on_ui_thread([&] { form.close(ModalResult::Ok); });
        });
    };
    EXPECT_EQ(form.show_modal(), ModalResult::Ok);
    worker.join();
    EXPECT_TRUE(all_on_ui);
    EXPECT_EQ(shown, (std::vector<std::string>{"Recherche VEXA sur COM 1", "Recherche VEXA sur COM 3", "Recherche VEXA sur COM 5"}));
}

TEST_F(UiThreadTest, CallsRunWhileTheUiThreadProcessesPendingWork) {
    std::atomic<int> value{0};
    std::atomic<bool> done{false};
    std::jthread worker([&] {
        for (int i = 1; i <= 20; ++i) toolkit->run_on_ui_thread([&, i] { value = i; });
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        toolkit->process_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(value, 20);
}

// A loop waiting for an answer blocks between events instead of spinning, and wakes for a call.
TEST_F(UiThreadTest, WaitingForPendingWorkWakesForACall) {
    std::atomic<bool> answered{false};
    std::jthread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        toolkit->run_on_ui_thread([&] { answered = true; });
    });
    int passes = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!answered && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        toolkit->wait_pending(std::chrono::seconds(5));
        ++passes;
    }
    EXPECT_TRUE(answered);
    EXPECT_LE(passes, 3);  // woken by the call, not by repeated time-outs or spinning
}

TEST_F(UiThreadTest, TheCallsExceptionReachesTheWorker) {
    std::string caught;
    std::atomic<bool> done{false};
    HeadlessToolkit& tk = *toolkit;
    std::jthread worker([&] {
        try {
            tk.run_on_ui_thread([] { throw std::runtime_error("échec"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    while (!done) toolkit->process_pending();
    worker.join();
    EXPECT_EQ(caught, "échec");
}

TEST_F(UiThreadTest, OnTheUiThreadTheCallRunsAtOnce) {
    int ran = 0;
    EXPECT_TRUE(toolkit->run_on_ui_thread([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

// A thread that is asked to stop while the user-interface thread does not process anything
// (it is joining the worker) withdraws its call: no deadlock, and the call never runs.
TEST_F(UiThreadTest, AStopRequestWithdrawsAWaitingCall) {
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    {
        std::jthread worker([&](std::stop_token stop) { result = toolkit->run_on_ui_thread([&] { ran = true; }, stop) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }  // the jthread asks to stop and joins
    EXPECT_EQ(result, 0);
    toolkit->process_pending();
    EXPECT_FALSE(ran);
}

TEST_F(UiThreadTest, AWaitingCallFailsWhenTheToolkitGoes) {
    std::atomic<int> outcome{0};  // 1: ran, 2: UiThreadGone
    HeadlessToolkit& tk = *toolkit;
    std::jthread worker([&] {
        try {
            tk.run_on_ui_thread([] {});
            outcome = 1;
        } catch (const UiThreadGone&) {
            outcome = 2;
        }
    });
    while (!toolkit->has_pending_calls()) std::this_thread::yield();
    toolkit.reset();  // returns once the waiting worker has left the toolkit
    worker.join();
    EXPECT_EQ(outcome, 2);
}

}  // namespace
}  // namespace vexa::ui
