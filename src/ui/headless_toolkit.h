// The headless backend: forms are plain objects, nothing is drawn. Tests script what a user
// would do: the answers of message boxes and file dialogs, and a script run when a form is shown
// modally (it sets controls and clicks buttons). Timers fire against the given clock when the
// user-interface thread processes pending work; with a fake clock the test moves time itself.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "ui/call_queue.h"
#include "ui/form.h"
#include "ui/toolkit.h"

namespace vexa::ui {

// A modal form that nothing closed: no script, call or timer acted on it for the idle limit.
class ModalNeverClosed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class HeadlessToolkit final : public Toolkit {
public:
    struct MessageRecord {
        MessageRequest request;
        std::string caption;  // as shown
        ModalResult answer;
        bool scripted;  // false: nothing was queued, the first button answered
    };
    struct FileRecord {
        FileRequest request;
        std::optional<std::string> answer;
        bool scripted;  // false: nothing was queued, the dialog was cancelled
    };
    using ModalScript = std::function<void(Form&)>;

    // The calling thread becomes the user-interface thread.
    explicit HeadlessToolkit(const platform::Clock& clock, Rect work_area = {0, 0, 1280, 1024});
    ~HeadlessToolkit() override;

    // Answers of the next message boxes, in order. An answer the box does not offer is an error
    // raised at the box.
    void queue_message_answer(ModalResult answer);
    std::vector<MessageRecord> message_boxes() const;
    // Answers of the next file dialogs, in order (empty: cancelled).
    void queue_file_answer(std::optional<std::string> path);
    std::vector<FileRecord> file_dialogs() const;
    // Scripts for the next modal shows, in order; each runs once, when its form has just been shown.
    void queue_modal_script(ModalScript script);
    // Scripts for the next forms shown without a modal loop, in order; each runs once, at the
    // first message pass after its form was shown (as a person reacts to a window that appeared).
    void queue_show_script(ModalScript script);
    // Names of the forms shown without a modal loop so far, in order.
    std::vector<std::string> shown_forms() const;
    // Names of the forms shown modally so far, in order.
    const std::vector<std::string>& modal_forms() const { return modal_forms_; }
    // How long (real time) a modal loop waits without any activity before it raises ModalNeverClosed.
    void set_modal_idle_limit(std::chrono::milliseconds limit) { idle_limit_ = limit; }

    // Calls of worker threads waiting for the user-interface thread.
    bool has_pending_calls() const { return calls_.has_pending(); }
    // Fires, once each, the due timers of the calling thread; returns how many fired.
    size_t pump_timers();
    size_t live_timers() const;

    std::unique_ptr<FormPeer> create_form_peer(Form& form) override;
    std::unique_ptr<TimerPeer> create_timer_peer(Timer& timer) override;
    ModalResult message_box(const MessageRequest& request) override;
    using Toolkit::message_box;
    std::optional<std::string> file_dialog(const FileRequest& request) override;
    void process_pending() override;
    void wait_pending(std::chrono::milliseconds timeout) override;
    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
    bool run_on_ui_thread(std::function<void()> call, std::stop_token stop = {}) override;
    Rect work_area() const override { return work_area_; }

private:
    class FormPeerImpl;
    class TimerPeerImpl;
    struct TimerSlot {
        Timer* timer;
        std::thread::id thread;
        std::optional<int64_t> due_ms;
    };

    int64_t now_ms() const;
    void run_modal(Form& form);
    void timer_changed(uint64_t id);
    void timer_gone(uint64_t id);
    void form_shown(Form& form);
    void form_gone(Form& form);
    void run_show_scripts();

    const platform::Clock& clock_;
    Rect work_area_;
    std::thread::id ui_thread_;
    CallQueue calls_;
    std::chrono::milliseconds idle_limit_{5000};
    mutable std::mutex mutex_;  // guards the records and answer queues (boxes may come from workers)
    std::deque<ModalResult> message_answers_;
    std::vector<MessageRecord> message_records_;
    std::deque<std::optional<std::string>> file_answers_;
    std::vector<FileRecord> file_records_;
    std::deque<ModalScript> modal_scripts_;
    std::vector<std::string> modal_forms_;
    std::deque<ModalScript> show_scripts_;
    std::vector<std::string> shown_forms_;
    std::vector<Form*> awaiting_script_;  // shown forms not yet given to a show script
    mutable std::mutex timers_mutex_;
    std::map<uint64_t, TimerSlot> timers_;
    uint64_t next_timer_id_ = 1;
};

}  // namespace vexa::ui
