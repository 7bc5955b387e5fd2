// Looking for the controller on every declared serial port: a worker thread probes the ports
// one by one while the caller waits in the search window's modal loop, with a cancel button.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "state/driver_state.h"
#include "ui/form.h"

namespace vexa::connection {

class TForm_scan_vexa;

// The worker: probes the starting port, then each listed port, until the right-ascension device
// reports itself idle or the search is cancelled.
class TFinderComThread {
public:
    TFinderComThread(DriverState& state, std::vector<std::string> ports, TForm_scan_vexa& window);

    // Runs the search on its own thread; `on_end` then runs on the user-interface thread.
    void Start();
    void Terminate() { thread_.request_stop(); }
    // Waits until the worker has ended, keeping the user-interface thread's messages flowing
    // (the worker may be waiting for it), then joins it.
    void WaitFor();

    uint8_t FNumCOM = 0;
    bool Found_VEXA = false;
    uint8_t ComFoundNum = 0;

private:
    void Execute(std::stop_token stop);
    // Opens port n, asks the right-ascension device for its status, closes the port.
    void Probe(uint8_t n, bool watch_stop, std::stop_token stop);
    void UpdateComSearched(std::stop_token stop);

    DriverState& state_;
    std::vector<std::string> TmpPorts;
    TForm_scan_vexa& window_;
    std::atomic<bool> ended_{false};
    std::jthread thread_;
};

// The search window: the port being probed and a cancel button.
class TForm_scan_vexa final : public ui::Form {
public:
    TForm_scan_vexa(DriverState& state, std::vector<std::string> ports);
    ~TForm_scan_vexa() override;

    // Starts the search and waits in the modal loop until it ends.
    void Show();
    // The worker has ended: takes its result and closes the window (user-interface thread).
    void CloseForm();
    void Button_CancelClick();
    // The worker shows the port it probes (user-interface thread).
    void ShowPort(uint8_t port);

    bool Found_VEXA = false;
    uint8_t NumCom = 0;

    ui::Panel& Panel1;
    ui::Panel& Panel_Info;
    ui::Button& Button_Cancel;

private:
    DriverState& state_;
    TFinderComThread FinderComThread;
};

}  // namespace vexa::connection
