// A person at the screen: a thread that watches the process's windows and answers them as told,
// the way a user would (finds a window by caption, picks an item, clicks a button).
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

// One thing the person does in the configuration dialog. Controls are found by their name.
struct DialogAction {
    enum class Kind {
        Page,    // shows page `index` of the page control
        Type,    // replaces the text of edit `control` by `value`
        Click,   // clicks button or check box `control`
        Pick,    // clicks the item `value` of radio group `control`
        Select,  // picks entry `index` of the list `control`
        Wait,    // stays `index` milliseconds (a picture is taken meanwhile); with a `value`, first
                 // asks for the dialog's picture under that name (request_picture)
        Read,    // notes what control `control` shows (and when a label's text does not fit)
        Press,   // clicks button `control` and waits until its action has ended, at most `index` ms
        AwaitFile,  // waits until a file dialog has been answered, at most `index` ms
        Await    // waits at most `index` ms for `control` to be enabled (or, given a `value`, to show
                 // that text), answering the message boxes and file dialogs meanwhile
    };
    Kind kind = Kind::Wait;
    std::wstring control;
    std::wstring value;
    int index = 0;
};

struct PersonScript {
    // Item to pick in the orientation dialog (" Retourné" or " Non retourné"); empty: just OK.
    std::wstring pier_side;
    // Press the search window's cancel button as soon as it shows.
    bool cancel_search = false;
    // Answers to the flip questions ("Retournement demandé"), one per window in order: the text
    // of the button to press, or "x" to close the window from its title bar.
    std::vector<std::wstring> flip_answers;
    // How long each window stays on screen before the person answers it.
    int pause_ms = 0;
    // The picture name of the first message box the person reads, photographed before the answer
    // (see picture_request.h); empty: none.
    std::string box_picture;
    // What the person does in the configuration dialog, in order, once it shows.
    std::vector<DialogAction> config_actions;
};

class Person {
public:
    explicit Person(PersonScript script);
    ~Person();
    Person(const Person&) = delete;
    Person& operator=(const Person&) = delete;

    // What the person saw and did, one line each, in order (UTF-8).
    std::vector<std::string> take_events();
    // The file name to type into the next file dialog (open or save); without one, the person
    // cancels the dialog.
    void answer_next_file_dialog(std::wstring path);

private:
    void run(std::stop_token stop);
    void look(HWND window);
    void work_in_config_dialog(HWND dialog);
    void await_control(HWND dialog, HWND control, const DialogAction& action);
    // Answers the message boxes that appeared meanwhile.
    void sweep(HWND busy);
    void read_control(HWND dialog, const std::wstring& name);
    void press(HWND dialog, HWND button, const std::wstring& name, int limit_ms);
    void await_file_dialog(HWND dialog, int limit_ms);
    void note(const std::string& line);

    PersonScript script_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<HWND> handled_;
    std::vector<std::wstring> file_answers_;  // guarded by mutex_
    size_t flip_answered_ = 0;
    size_t file_dialogs_answered_ = 0;
    size_t file_dialogs_awaited_ = 0;
    std::jthread thread_;
};

}  // namespace host
