/*
 * A toolkit without windows that runs form logic unattended: form peers only keep a rectangle,
 * message boxes and file dialogs take queued answers and record each request, and a modal loop
 * runs a queued script, then pumps cross-thread calls and timers until the form has a result.
 * Timers live in a map by id, each with the thread that created it and an optional due time, and
 * fire only from pump_timers on that thread. mutex_ guards scripts, answers and records, and
 * timers_mutex_ guards the timer map. Scripts and timer handlers run with no lock held, so they
 * may call back into the toolkit.
 */
#include "ui/headless_toolkit.h"

#include <algorithm>

#include "ui/timer.h"

namespace vexa::ui {

class HeadlessToolkit::FormPeerImpl final : public FormPeer {
public:
    // Takes the form out of the show-script queue, so a script never runs on a form whose window
    // is gone.
    ~FormPeerImpl() override { toolkit_.form_gone(form_); }
    FormPeerImpl(const FormPeerImpl&) = delete;
    FormPeerImpl& operator=(const FormPeerImpl&) = delete;
    FormPeerImpl(HeadlessToolkit& toolkit, Form& form) : toolkit_(toolkit), form_(form) {
        const Size s = form.client_size();
        if (form.position() == FormPosition::ScreenCenter) {
            const Rect area = toolkit.work_area();
            // For example, a work area of {0, 0, 1024, 768} and a 400x300 client give a left of
            // 312 and a top of 234. The rectangle has the client's size, with no frame.
            rect_ = {area.left + (area.width - s.width) / 2, area.top + (area.height - s.height) / 2, s.width, s.height};
        } else {
            rect_ = {form.designed_origin().x, form.designed_origin().y, s.width, s.height};
        }
    }

    void update_form(FormProperty what) override {
        // Only non-modal shows wait for a show script; a modal form gets its script in run_modal.
        // Hiding also sends Visible, but visible() filters it out.
        if (what == FormProperty::Visible && form_.visible() && !form_.is_modal()) toolkit_.form_shown(form_);
        if (what == FormProperty::Bounds) {
            // The position is kept; only the size follows the form.
            rect_.width = form_.client_size().width;
            rect_.height = form_.client_size().height;
        }
    }
    void update_control(const Control&, Property) override {}
    void run_modal() override { toolkit_.run_modal(form_); }
    void repaint() override {}
    Rect window_rect() const override { return rect_; }
    void move_window(Point p) override {
        rect_.left = p.x;
        rect_.top = p.y;
    }

private:
    HeadlessToolkit& toolkit_;
    Form& form_;
    Rect rect_;
};

class HeadlessToolkit::TimerPeerImpl final : public TimerPeer {
public:
    TimerPeerImpl(HeadlessToolkit& toolkit, uint64_t id) : toolkit_(toolkit), id_(id) {}
    // Removing the slot with the peer keeps pump_timers from ever reaching a destroyed timer.
    ~TimerPeerImpl() override { toolkit_.timer_gone(id_); }
    void update() override { toolkit_.timer_changed(id_); }

private:
    HeadlessToolkit& toolkit_;
    uint64_t id_;
};

HeadlessToolkit::HeadlessToolkit(const platform::Clock& clock, Rect work_area)
    : clock_(clock), work_area_(work_area), ui_thread_(std::this_thread::get_id()), calls_([] {}, [] { return true; }) {}

HeadlessToolkit::~HeadlessToolkit() { calls_.shutdown(); }

void HeadlessToolkit::queue_message_answer(ModalResult answer) {
    std::lock_guard lock(mutex_);
    message_answers_.push_back(answer);
}

std::vector<HeadlessToolkit::MessageRecord> HeadlessToolkit::message_boxes() const {
    std::lock_guard lock(mutex_);
    return message_records_;
}

void HeadlessToolkit::queue_file_answer(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    file_answers_.push_back(std::move(path));
}

std::vector<HeadlessToolkit::FileRecord> HeadlessToolkit::file_dialogs() const {
    std::lock_guard lock(mutex_);
    return file_records_;
}

void HeadlessToolkit::queue_modal_script(ModalScript script) {
    std::lock_guard lock(mutex_);
    modal_scripts_.push_back(std::move(script));
}

void HeadlessToolkit::queue_show_script(ModalScript script) {
    std::lock_guard lock(mutex_);
    show_scripts_.push_back(std::move(script));
}

std::vector<std::string> HeadlessToolkit::shown_forms() const {
    std::lock_guard lock(mutex_);
    return shown_forms_;
}

void HeadlessToolkit::form_shown(Form& form) {
    std::lock_guard lock(mutex_);
    shown_forms_.push_back(form.name());
    // The form waits here, in show order, for the next show script.
    awaiting_script_.push_back(&form);
}

void HeadlessToolkit::form_gone(Form& form) {
    std::lock_guard lock(mutex_);
    std::erase(awaiting_script_, &form);
}

void HeadlessToolkit::run_show_scripts() {
    for (;;) {
        ModalScript script;
        Form* form = nullptr;
        {
            std::lock_guard lock(mutex_);
            // Scripts and shown forms are paired first in, first out; when either runs out the
            // rest waits for a later call. The script runs outside the lock, so it can show forms
            // or queue scripts that this loop then picks up.
            if (show_scripts_.empty() || awaiting_script_.empty()) return;
            script = std::move(show_scripts_.front());
            show_scripts_.pop_front();
            form = awaiting_script_.front();
            awaiting_script_.erase(awaiting_script_.begin());
        }
        script(*form);
    }
}

int64_t HeadlessToolkit::now_ms() const {
    const int64_t c = clock_.counter();
    const int64_t f = clock_.counter_frequency();
    // Whole seconds and the remainder are scaled apart so c * 1000 cannot overflow: c = 2,500,000
    // at f = 1,000,000 gives 2000 + 500 = 2500 ms.
    return c / f * 1000 + c % f * 1000 / f;
}

std::unique_ptr<FormPeer> HeadlessToolkit::create_form_peer(Form& form) { return std::make_unique<FormPeerImpl>(*this, form); }

std::unique_ptr<TimerPeer> HeadlessToolkit::create_timer_peer(Timer& timer) {
    std::lock_guard lock(timers_mutex_);
    const uint64_t id = next_timer_id_++;
    // A new timer has no due time until its first update.
    timers_.emplace(id, TimerSlot{&timer, std::this_thread::get_id(), std::nullopt});
    return std::make_unique<TimerPeerImpl>(*this, id);
}

void HeadlessToolkit::timer_changed(uint64_t id) {
    const int64_t now = now_ms();
    std::lock_guard lock(timers_mutex_);
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    const Timer& t = *it->second.timer;
    // Each update restarts the countdown from now; a disabled timer or a zero interval is never
    // due.
    it->second.due_ms = t.enabled() && t.interval_ms() > 0 ? std::optional<int64_t>(now + t.interval_ms()) : std::nullopt;
}

void HeadlessToolkit::timer_gone(uint64_t id) {
    std::lock_guard lock(timers_mutex_);
    timers_.erase(id);
}

size_t HeadlessToolkit::live_timers() const {
    std::lock_guard lock(timers_mutex_);
    return timers_.size();
}

size_t HeadlessToolkit::pump_timers() {
    const auto me = std::this_thread::get_id();
    const int64_t now = now_ms();
    std::vector<uint64_t> due;
    {
        std::lock_guard lock(timers_mutex_);
        std::vector<std::pair<int64_t, uint64_t>> order;
        for (const auto& [id, slot] : timers_) {
            // Only this thread's timers that are due by now are taken, sorted by due time, with
            // ties broken by id.
            if (slot.thread == me && slot.due_ms && *slot.due_ms <= now) order.emplace_back(*slot.due_ms, id);
        }
        std::sort(order.begin(), order.end());
        for (const auto& [when, id] : order) due.push_back(id);
    }
    size_t fired = 0;
    for (const uint64_t id : due) {
        Timer* timer = nullptr;
        {
            // An earlier handler may have destroyed or stopped this timer.
            std::lock_guard lock(timers_mutex_);
            const auto it = timers_.find(id);
            // Checked again, because an earlier handler in this pass may have destroyed, stopped
            // or rescheduled this timer.
            if (it == timers_.end() || !it->second.due_ms || *it->second.due_ms > now) continue;
            // The next time counts from now, not from the missed due time, so late intervals
            // collapse into one firing: interval 100, due 1000, now 1250 fires once, next at 1350.
            it->second.due_ms = now + it->second.timer->interval_ms();
            timer = it->second.timer;
        }
        timer->fire();
        ++fired;
    }
    return fired;
}

ModalResult HeadlessToolkit::message_box(const MessageRequest& request) {
    const auto offered = message_answers(request.buttons);
    std::lock_guard lock(mutex_);
    // Without a queued answer, the first offered button is the answer.
    MessageRecord record{request, message_caption(request), offered.front(), false};
    if (!message_answers_.empty()) {
        record.answer = message_answers_.front();
        record.scripted = true;
        message_answers_.pop_front();
        if (std::find(offered.begin(), offered.end(), record.answer) == offered.end()) {
            // The scripted answer is already consumed and no record is kept when it throws.
            throw std::logic_error("scripted answer not offered by the message box: " + request.text);
        }
    }
    message_records_.push_back(record);
    return record.answer;
}

std::optional<std::string> HeadlessToolkit::file_dialog(const FileRequest& request) {
    std::lock_guard lock(mutex_);
    FileRecord record{request, std::nullopt, false};
    if (!file_answers_.empty()) {
        // A queued answer may itself be empty, which scripts a cancelled dialog; with none queued
        // the dialog also counts as cancelled.
        record.answer = file_answers_.front();
        record.scripted = true;
        file_answers_.pop_front();
    }
    file_records_.push_back(record);
    return record.answer;
}

void HeadlessToolkit::process_pending() {
    // Queued calls and show scripts run only on the UI thread; timers are pumped on any thread,
    // for that thread's own timers.
    if (on_ui_thread()) {
        calls_.run_pending();
        run_show_scripts();
    }
    pump_timers();
}

void HeadlessToolkit::wait_pending(std::chrono::milliseconds timeout) {
    if (on_ui_thread()) calls_.wait_for_call(timeout);
    process_pending();
}

bool HeadlessToolkit::run_on_ui_thread(std::function<void()> call, std::stop_token stop) {
    if (on_ui_thread()) {
        // On the UI thread the call runs at once instead of being queued for itself; other threads
        // hand it to calls_ with their stop token.
        call();
        return true;
    }
    return calls_.call(std::move(call), std::move(stop));
}

void HeadlessToolkit::run_modal(Form& form) {
    ModalScript script;
    {
        std::lock_guard lock(mutex_);
        modal_forms_.push_back(form.name());
        if (!modal_scripts_.empty()) {
            script = std::move(modal_scripts_.front());
            modal_scripts_.pop_front();
        }
    }
    // The script runs before the loop and may set a result, which then ends the run at once.
    if (script) script(form);
    auto last_activity = std::chrono::steady_clock::now();
    while (form.modal_result() == ModalResult::None) {
        if (calls_.run_pending() + pump_timers() > 0) {
            last_activity = std::chrono::steady_clock::now();
            continue;
        }
        // After idle_limit_ with no call and no timer, the exception leaves show_modal, whose
        // guard then hides the form.
        if (std::chrono::steady_clock::now() - last_activity > idle_limit_) {
            throw ModalNeverClosed("modal form " + form.name() + " was never closed");
        }
        calls_.wait_for_call(std::chrono::milliseconds(2));
    }
}

}  // namespace vexa::ui
