// The "Mise à jour" page against the in-process simulator: the buttons while an upload runs and
// after it on every path, "&Annuler" clicked through the user-interface queue, damaged files
// refused at the page, and the stored FirmwareFile proposed by "&Selectionner Fichier".
#include "windows/firmware_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/firmware_loader.h"
#include "config/firmware_upload.h"
#include "state/helpers.h"
#include "hex_fixtures.h"
#include "line.h"
#include "platform/portable/memory_registry.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

namespace vexa::config {
namespace {

namespace text_ = upload_text;
// The page's forced port is set to this number, and the simulated line is attached here.
constexpr int kPort = 3;

// A program of `records` 16-byte records from address 0 and the end record.
std::string ProgramFile(int records) {
    std::string text;
    // Record i holds 16 bytes at address i*16. Byte k is (i*13+k) masked with 0x3F for odd k and
    // 0xFF for even k, so for i=5, k=1 the value is 66 & 0x3F = 2.
    for (int i = 0; i < records; ++i) {
        std::vector<uint8_t> data(16);
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>((i * 13 + static_cast<int>(k)) & (k % 2 ? 0x3F : 0xFF));
        text += testing::HexLine(0, static_cast<uint16_t>(i * 16), data) + "\r\n";
    }
    return text + testing::EndLine() + "\r\n";
}

class FirmwarePage : public ::testing::Test {
protected:
    // `ports` takes the fake clock, which is declared before it.
    FirmwarePage() : ports(clock) {
        state = std::make_unique<DriverState>(fake.services(&ports));
        // The line is attached before the dialog exists, so its transcript sink is in place before
        // any button is used.
        new_line();
        dialog = std::make_unique<TSetupTelescope>(toolkit, 0.8, documents.path());
        TSetupTelescope::ControllerButtons buttons;
        // Wires the page's controller buttons to this state before they are handed to the dialog.
        ConnectFirmwareButtons(*state, buttons);
        dialog->set_controller_buttons(std::move(buttons));
        // Turns off automatic port search and forces port 3, so the page talks to the simulated
        // line.
        dialog->CheckBoxAutoCOM.set_checked(false);
        dialog->NbreEditPortSerieForced.SetText(std::to_string(kPort));
        dialog->show();
        // Opens the "Mise à jour" tab, where the firmware buttons live.
        dialog->PageControl1.set_active_index(dialog->TabSheetMiseAJour.page_index());
    }

    // A fresh controller on the port; its transcript sink notes, at every byte the computer
    // sent (taken by a device or not), whether the page was in its busy state, and runs the
    // test's hook on every entry.
    void new_line() {
        // Each call attaches a new controller to the same port, so every case starts with an empty
        // transcript and unflashed memory.
        line = std::make_shared<sim::Line>(clock);
        ports.attach(kPort, line);
        busy_at_requests.clear();
        line->set_transcript_sink([this](const sim::TranscriptEntry& e) {
            using Kind = sim::TranscriptEntry::Kind;
            // Discarded entries count as well, so bytes no device took, such as handshakes to a
            // silent loader, must also cross while the page is busy.
            if (e.kind == Kind::Request || e.kind == Kind::Discarded) busy_at_requests.push_back(page_busy());
            if (on_entry) on_entry(e);
        });
    }
    // Replies of the loader: E7 E4 to an accepted packet, E4 alone to the end instruction.
    static bool loader_reply(const sim::TranscriptEntry& e, const std::vector<uint8_t>& bytes) {
        return e.kind == sim::TranscriptEntry::Kind::Reply && e.note == "loader" && e.bytes == bytes;
    }

    std::vector<ui::Button*> page_buttons() const {
        TSetupTelescope& d = *dialog;
        return {&d.ButtonProgrammer, &d.ButtonOurvrir, &d.ButtonVersion, &d.Button1,       &d.Button2,
                &d.Button_Lire,      &d.Button_Ecrire, &d.Button_Sauver, &d.Button_Charger};
    }
    // Every button off but "&Annuler".
    bool page_busy() const {
        // page_busy and page_idle are not each other's negation. A page with buttons in mixed
        // states fails both.
        for (ui::Button* b : page_buttons())
            if (b->enabled()) return false;
        return dialog->ButtonCancel.enabled();
    }
    // Every button on but "&Annuler".
    bool page_idle() const {
        for (ui::Button* b : page_buttons())
            if (!b->enabled()) return false;
        return !dialog->ButtonCancel.enabled();
    }

    std::string write_file(const std::string& text) {
        const std::string path = documents.path() + "firmware.hex";
        // Truncates each time, so every case reuses the one path and overwrites the earlier
        // contents.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    void choose(const std::string& path) {
        // The answer is queued first, so the file dialog opened by the click returns this path.
        toolkit.queue_file_answer(path);
        dialog->ButtonOurvrir.user_click();
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : toolkit.message_boxes()) out.push_back(m.request.text);
        return out;
    }

    // Clicks "&Annuler" the way a user does: the click waits in the user-interface queue until
    // the upload lets the interface process its messages.
    void click_cancel_later() {
        // At most one pending click per case; a second request while one waits does nothing.
        if (canceller.joinable()) return;
        // The worker posts the click onto the user-interface queue and blocks until the upload's
        // message pass runs it, or until the thread is asked to stop.
        canceller = std::jthread([this](std::stop_token stop) {
            toolkit.run_on_ui_thread([this] { dialog->ButtonCancel.user_click(); }, stop);
        });
        // Waits up to five seconds of real time for the call to be queued, so the upload's next
        // message pass can run it. After that limit it returns anyway.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!toolkit.has_pending_calls() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ::vexa::testing::FakePlatform fake;
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::TempFolder& documents = fake.documents;
    platform::MemoryRegistry& registry = fake.registry;
    ui::HeadlessToolkit& toolkit = fake.toolkit;
    sim::SimPortOpener ports;
    std::shared_ptr<sim::Line> line;
    std::unique_ptr<DriverState> state;
    std::unique_ptr<TSetupTelescope> dialog;
    std::vector<bool> busy_at_requests;
    std::function<void(const sim::TranscriptEntry&)> on_entry;
    // Declared last, so it is destroyed first: the jthread destructor asks the thread to stop and
    // joins it while the dialog and toolkit still exist.
    std::jthread canceller;
};

TEST_F(FirmwarePage, EveryPathShowsItsOutcomeAndGivesTheButtonsBack) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string info;
        std::vector<std::string> messages;
        int progress;  // -1: somewhere between the tenth record and the last
        bool end_sent;
    };
    const Case cases[] = {
        {"flashed", [] {}, text_::kDone, {}, 100, true},
        {"loader silent", [this] { line->set_silent(0, true); }, "", {text_::kHandshakeTimeout}, 0, false},
        {"packet refused", [this] { line->refuse_loader_packet(5); }, text_::kInProgress,
         {text_::kTransferError}, 5 * 100 / 41, false},
        {"loader stops answering", [this] { line->silence_loader_after(20); }, text_::kInProgress,
         {text_::kPacketTimeout, text_::kTransferError}, 21 * 100 / 41, false},
        {"Annuler during the handshake",
         [this] {
             // With the loader silent, the handshake bytes are logged as Discarded. The click is
             // posted at the fifth one.
             line->set_silent(0, true);
             int sent = 0;
             // `sent` is captured by value in a mutable lambda, so the count lives in the hook
             // itself and restarts with each case's new hook.
             on_entry = [this, sent](const sim::TranscriptEntry& e) mutable {
                 if (e.kind == sim::TranscriptEntry::Kind::Discarded && ++sent == 5) click_cancel_later();
             };
         },
         text_::kCancelled, {}, 0, false},
        {"Annuler during the transfer",
         [this] {
             int packets = 0;
             on_entry = [this, packets](const sim::TranscriptEntry& e) mutable {
                 // The click is posted after the tenth accepted-packet reply. The page sees it at
                 // its next message pass, which the later check puts between packets 10 and 40.
                 if (loader_reply(e, {loader::kRecordAccepted, loader::kDone}) && ++packets == 10) click_cancel_later();
             };
         },
         text_::kCancelled, {}, -1, false},
    };
    // The file is chosen once; every case reuses that choice.
    const std::string file = write_file(ProgramFile(40));
    choose(file);
    ASSERT_TRUE(dialog->ButtonProgrammer.enabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_line();
        // The previous case's hook is cleared before `arrange` may set a new one.
        on_entry = nullptr;
        // Assigning an empty jthread stops and joins any earlier canceller before the next case.
        canceller = {};
        // Only message boxes raised by this case are compared.
        const size_t boxes_before = toolkit.message_boxes().size();
        c.arrange();
        dialog->ButtonProgrammer.user_click();
        const auto all = messages();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(boxes_before), all.end()), c.messages);
        EXPECT_EQ(dialog->InfoProgramme.text(), c.info);
        // Every path sends at least one byte, so an empty record would make the busy check pass
        // without testing anything.
        ASSERT_FALSE(busy_at_requests.empty());
        EXPECT_EQ(std::count(busy_at_requests.begin(), busy_at_requests.end(), false), 0)
            << "a request crossed the line while a button other than Annuler was enabled";
        EXPECT_TRUE(page_idle());
        EXPECT_FALSE(ports.is_open(kPort));
        const auto sent = line->transcript();
        // A lone E4 reply from the loader answers the end instruction, so it marks whether the end
        // was sent.
        EXPECT_EQ(std::any_of(sent.begin(), sent.end(), [](const sim::TranscriptEntry& e) { return loader_reply(e, {loader::kDone}); }),
                  c.end_sent);
        if (c.end_sent) {
            // 40 records of 16 bytes make 40*8 two-byte words.
            EXPECT_EQ(line->flashed_words(0).size(), 40u * 8);
        }
        EXPECT_FALSE(dialog->Timer1.enabled());
        if (c.progress >= 0) {
            EXPECT_EQ(dialog->ProgressBarProgrammer.position(), c.progress);
        } else {
            // The loader's record count at the time of the cancel.
            const int packets = line->with_device(0, [](sim::Device& d) { return d.loader_records(); });
            EXPECT_GE(packets, 10);
            EXPECT_LT(packets, 40) << "the click was seen between two packets";
        }
    }
}

TEST_F(FirmwarePage, DeltaUntickedAsksForPowerAndTalksToDeviceOne) {
    // Item 1 selects device 1. Unticking the automatic box makes the page ask for a power cycle
    // instead of sending 'M'.
    dialog->RadioGroupAxe.set_item_index(1);
    dialog->CheckBoxProgAuto.set_checked(false);
    // Device 1 is off and comes back 3 s later on the fake clock, which the upload's wait must
    // cover.
    line->power_off(1);
    line->schedule_power_on(1, clock.seconds() + 3.0);
    choose(write_file(ProgramFile(4)));
    dialog->ButtonProgrammer.user_click();
    EXPECT_EQ(messages(), std::vector<std::string>{text_::kPowerUp});
    EXPECT_EQ(dialog->InfoProgramme.text(), text_::kDone);
    EXPECT_EQ(line->flashed_words(1).size(), 4u * 8);
    EXPECT_TRUE(line->flashed_words(0).empty());
    for (const auto& e : line->transcript())
        EXPECT_FALSE(e.kind == sim::TranscriptEntry::Kind::Request && e.bytes.size() == 8) << "no 'M' when unticked";
    EXPECT_TRUE(page_idle());
}

TEST_F(FirmwarePage, DamagedFileIsRefusedWithItsMessageAndNothingSent) {
    for (const auto& damaged : testing::DamagedFiles()) {
        SCOPED_TRACE(damaged.name);
        const size_t boxes_before = toolkit.message_boxes().size();
        choose(write_file(damaged.text));
        dialog->ButtonProgrammer.user_click();
        const auto all = messages();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(boxes_before), all.end()),
                  std::vector<std::string>{damaged.message});
        EXPECT_EQ(toolkit.message_boxes().back().caption, text_::kCaption);
        EXPECT_TRUE(page_idle());
    }
    // Across all damaged files, the port was never even tried.
    EXPECT_EQ(ports.open_attempts(kPort), 0);
    EXPECT_TRUE(line->transcript().empty()) << "not one byte reached the line";
}

TEST_F(FirmwarePage, ProgrammerWaitsForAFileAndABadPortIsNamed) {
    EXPECT_FALSE(dialog->ButtonProgrammer.enabled()) << "nothing chosen yet";
    // A null answer acts as a cancelled file dialog, which leaves the Programmer button disabled.
    toolkit.queue_file_answer(std::nullopt);
    dialog->ButtonOurvrir.user_click();
    EXPECT_FALSE(dialog->ButtonProgrammer.enabled()) << "the file dialog was cancelled";
    choose(write_file(ProgramFile(2)));
    EXPECT_EQ(dialog->AfficheNomFichier.text(), documents.path() + "firmware.hex");
    // A port field that is not a number is refused at the page with the 0 to 255 range, before
    // anything is sent.
    dialog->NbreEditPortSerieForced.SetText("COM");
    dialog->ButtonProgrammer.user_click();
    EXPECT_EQ(messages(), std::vector<std::string>{"Numéro de port COM incorrect : 'COM' (0 à 255)"});
    EXPECT_TRUE(line->transcript().empty());
    EXPECT_TRUE(page_idle());
}

}  // namespace
}  // namespace vexa::config
