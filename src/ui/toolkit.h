// The backend interface of the form toolkit: native peers of forms and timers, message boxes,
// file dialogs, message processing and calls onto the user-interface thread.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "ui/geometry.h"

namespace vexa::ui {

class Form;
class Control;
class Timer;

// How a modal form or a message box ended.
enum class ModalResult { None, Ok, Cancel, Yes, No, Abort, Retry, Ignore, Close };

enum class MessageKind { Information, Warning, Error, Confirmation };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct MessageRequest {
    std::string text;
    // Empty: the French caption of the kind ("Information", "Avertissement", "Erreur", "Confirmation").
    std::string caption;
    MessageKind kind = MessageKind::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

// The caption shown for a request: its own, or the one of its kind.
std::string message_caption(const MessageRequest& request);
// The buttons a box offers, in display order.
std::vector<ModalResult> message_answers(MessageButtons buttons);

enum class FileDialogKind { Open, Save };

struct FileFilter {
    std::string description;  // "INI"
    std::string pattern;      // "*.INI"
};

struct FileRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_extension;  // without the dot: "ini"
    std::string initial_file;       // preset name or full path
    bool read_only = false;         // the read-only box of an open dialog starts ticked
};

// Which property of a control changed, so that a native peer updates only that.
enum class Property { Text, Visible, Enabled, Hint, Items, ItemIndex, Checked, Value, Range, Bounds, Font, Picture, ActivePage, Style };
enum class FormProperty { Caption, Bounds, Visible, Style };

// Raised when a call meant for the user-interface thread cannot run there any more.
class UiThreadGone : public std::runtime_error {
public:
    UiThreadGone() : std::runtime_error("Le fil de l'interface utilisateur n'existe plus") {}
};

// Raised by a simulated user action on a control that a user could not reach (hidden, disabled).
class UserActionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The native side of one form; created when the form is first shown or realized.
class FormPeer {
public:
    virtual ~FormPeer() = default;
    virtual void update_form(FormProperty what) = 0;
    virtual void update_control(const Control& control, Property what) = 0;
    // Runs until the form's modal result is set; the form is already visible.
    virtual void run_modal() = 0;
    virtual void repaint() = 0;
    // Outer frame of the window in screen coordinates.
    virtual Rect window_rect() const = 0;
    virtual void move_window(Point top_left) = 0;
    // Gives the keyboard focus to the control's window; backends without focus ignore it.
    virtual void focus_control(const Control& /*control*/) {}
};

// The native side of one timer; told whenever the timer's enabled flag or interval changes.
class TimerPeer {
public:
    virtual ~TimerPeer() = default;
    virtual void update() = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    virtual std::unique_ptr<FormPeer> create_form_peer(Form& form) = 0;
    virtual std::unique_ptr<TimerPeer> create_timer_peer(Timer& timer) = 0;

    // A modal message box on the calling thread; returns the button pressed.
    virtual ModalResult message_box(const MessageRequest& request) = 0;
    // An open or save dialog; the chosen path (UTF-8), empty when the user cancels.
    virtual std::optional<std::string> file_dialog(const FileRequest& request) = 0;

    // Handles what waits for the user-interface thread (window messages, calls, due timers)
    // without blocking. Does nothing on another thread.
    virtual void process_pending() = 0;
    // Waits up to `timeout` for something to process (a message, a call), then processes what
    // is pending: a message loop that waits for an answer without spinning.
    virtual void wait_pending(std::chrono::milliseconds timeout) = 0;
    virtual bool on_ui_thread() const = 0;

    // Runs `call` on the user-interface thread and waits until it has run; from that thread
    // itself it runs at once. The call runs while the user-interface thread processes messages
    // (a modal loop, `process_pending`, the host's own loop). An exception of the call is raised
    // again here. Returns false when `stop` was requested before the call started (it then never
    // runs); raises UiThreadGone when the toolkit is destroyed or its thread has ended.
    virtual bool run_on_ui_thread(std::function<void()> call, std::stop_token stop = {}) = 0;

    // The screen area that windows are centred in.
    virtual Rect work_area() const = 0;

    // Shortcut for a message box.
    ModalResult message_box(std::string text, MessageKind kind, MessageButtons buttons = MessageButtons::Ok,
                            std::string caption = {}) {
        return message_box(MessageRequest{std::move(text), std::move(caption), kind, buttons});
    }
};

}  // namespace vexa::ui
