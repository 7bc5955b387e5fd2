// Message boxes and file dialogs of the headless backend: scripted answers and records.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/clock.h"
#include "ui/file_dialog.h"
#include "ui/headless_toolkit.h"

namespace vexa::ui {
namespace {

// Each test gets its own headless toolkit on a fake clock.
struct DialogsTest : ::testing::Test {
    platform::FakeClock clock;
    HeadlessToolkit toolkit{clock};
};

TEST_F(DialogsTest, MessageBoxesAnswerAsScriptedAndAreRecorded) {
    struct Case {
        MessageKind kind;
        MessageButtons buttons;
        std::optional<ModalResult> scripted;
        ModalResult expected;
        const char* caption;
    };
    // With no scripted answer, a box answers Ok for Ok and OkCancel buttons and Yes for YesNo. The
    // caption follows the kind, so Error gives "Erreur" and Warning gives "Avertissement".
    const std::vector<Case> cases{
        {MessageKind::Information, MessageButtons::Ok, std::nullopt, ModalResult::Ok, "Information"},
        {MessageKind::Error, MessageButtons::Ok, ModalResult::Ok, ModalResult::Ok, "Erreur"},
        {MessageKind::Warning, MessageButtons::Ok, std::nullopt, ModalResult::Ok, "Avertissement"},
        {MessageKind::Confirmation, MessageButtons::OkCancel, ModalResult::Cancel, ModalResult::Cancel, "Confirmation"},
        {MessageKind::Confirmation, MessageButtons::OkCancel, std::nullopt, ModalResult::Ok, "Confirmation"},
        {MessageKind::Confirmation, MessageButtons::YesNo, ModalResult::No, ModalResult::No, "Confirmation"},
        {MessageKind::Confirmation, MessageButtons::YesNo, std::nullopt, ModalResult::Yes, "Confirmation"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Answers are consumed in order, one per box, so each is queued just before its own box.
        if (c.scripted) toolkit.queue_message_answer(*c.scripted);
        EXPECT_EQ(toolkit.message_box("Texte " + std::to_string(i), c.kind, c.buttons), c.expected) << i;
    }
    const auto records = toolkit.message_boxes();
    ASSERT_EQ(records.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(records[i].request.text, "Texte " + std::to_string(i));
        EXPECT_EQ(records[i].caption, cases[i].caption);
        EXPECT_EQ(records[i].request.kind, cases[i].kind);
        EXPECT_EQ(records[i].answer, cases[i].expected);
        // The record tells whether the answer came from the queue or from the default.
        EXPECT_EQ(records[i].scripted, cases[i].scripted.has_value());
    }
    // An explicit caption replaces the one chosen by kind.
    EXPECT_EQ(toolkit.message_box("x", MessageKind::Error, MessageButtons::Ok, "Mon titre"), ModalResult::Ok);
    EXPECT_EQ(toolkit.message_boxes().back().caption, "Mon titre");
}

TEST_F(DialogsTest, AnAnswerTheBoxDoesNotOfferIsATestError) {
    toolkit.queue_message_answer(ModalResult::Yes);
    // Yes is not a button of an Ok box, so the scripted answer is refused with logic_error instead
    // of being returned.
    EXPECT_THROW(toolkit.message_box("Entrée incorrecte !", MessageKind::Error, MessageButtons::Ok), std::logic_error);
}

TEST_F(DialogsTest, MessageBoxFromAWorkerThreadIsRecordedToo) {
    toolkit.queue_message_answer(ModalResult::Cancel);
    ModalResult seen = ModalResult::None;
    // A box opened on another thread takes the queued answer and lands in the same record list.
    std::thread worker([&] { seen = toolkit.message_box("?", MessageKind::Confirmation, MessageButtons::OkCancel); });
    worker.join();
    EXPECT_EQ(seen, ModalResult::Cancel);
    EXPECT_EQ(toolkit.message_boxes().size(), 1u);
}

TEST_F(DialogsTest, FileDialogsKeepTheirSettingsAndChosenName) {
    FileDialog open{toolkit, FileDialogKind::Open};
    open.set_title("Fichier Firmware");
    // The filter string alternates description and pattern, so these four parts become two
    // filters.
    open.set_filter("HEX|*.HEX|Tous|*.*");
    open.set_default_extension("hex");
    open.set_read_only(true);
    open.set_file_name("C:\\ancien.hex");

    toolkit.queue_file_answer("C:\\VEXA\\firmware v2.hex");
    // nullopt scripts a cancel for the second execute.
    toolkit.queue_file_answer(std::nullopt);
    EXPECT_TRUE(open.execute());
    EXPECT_EQ(open.file_name(), "C:\\VEXA\\firmware v2.hex");
    EXPECT_FALSE(open.execute());
    EXPECT_EQ(open.file_name(), "C:\\VEXA\\firmware v2.hex");  // a cancel keeps the last choice
    FileDialog save{toolkit, FileDialogKind::Save};
    EXPECT_FALSE(save.execute());  // nothing scripted: cancelled

    const auto records = toolkit.file_dialogs();
    ASSERT_EQ(records.size(), 3u);
    // Each execute records the dialog's settings at that moment: the first has the name set
    // beforehand, the second the name chosen by the first run.
    EXPECT_EQ(records[0].request.initial_file, "C:\\ancien.hex");
    EXPECT_EQ(records[0].request.title, "Fichier Firmware");
    ASSERT_EQ(records[0].request.filters.size(), 2u);
    EXPECT_EQ(records[0].request.filters[1].description, "Tous");
    EXPECT_EQ(records[0].request.filters[1].pattern, "*.*");
    EXPECT_TRUE(records[0].request.read_only);
    EXPECT_EQ(records[1].request.initial_file, "C:\\VEXA\\firmware v2.hex");
    EXPECT_EQ(records[2].request.kind, FileDialogKind::Save);
    // The save dialog found the queue empty, so its cancel was not scripted.
    EXPECT_FALSE(records[2].scripted);
}

}  // namespace
}  // namespace vexa::ui
