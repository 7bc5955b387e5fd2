// The DLL's answers to the core's questions: the orientation dialog, message boxes and the
// progress box with its cancel button, driven as a user would through the headless toolkit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_platform.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace vexa::windows {
namespace {

// Each test gets a fake platform and a driver state built from it, whose front end drives forms
// through the fake toolkit.
class WindowFrontEnd : public ::testing::Test {
protected:
    ::vexa::testing::FakePlatform fake;
    std::unique_ptr<DriverState> state = fake.make_state(nullptr);
};

TEST_F(WindowFrontEnd, TheOrientationDialogSuggestsTheSavedSideAndGivesTheChosenOne) {
    struct Case {
        bool saved_west;
        // A negative choice means the script clicks the button without changing the selection, so
        // the result must equal the saved side.
        int chosen;  // -1: OK without a change
        bool west;
    };
    for (const Case c : {Case{false, 1, true}, Case{true, 0, false}, Case{true, -1, true}, Case{false, -1, false}}) {
        // The value -2 is never a valid item index, so it reveals a script that did not run.
        int suggested = -2;
        fake.toolkit.queue_modal_script([&](ui::Form& form) {
            auto& group = form.control<ui::RadioGroup>("RadioGroupEtatTelescope");
            suggested = group.item_index();
            if (c.chosen >= 0) group.user_select(c.chosen);
            form.control<ui::Button>("validation").user_click();
        });
        EXPECT_EQ(state->front_end.orientation->AskTubeWest(0.8, c.saved_west), std::optional<bool>(c.west));
        // Item 1 is suggested for a saved west side and item 0 otherwise. The chosen item decides
        // the returned side.
        EXPECT_EQ(suggested, c.saved_west ? 1 : 0);
    }
    // Each of the four calls opened its own modal dialog.
    EXPECT_EQ(fake.toolkit.modal_forms(), std::vector<std::string>(4, "Form_Etat_Telescope"));
}

TEST_F(WindowFrontEnd, NoticesAreMessageBoxesOfTheirKind) {
    state->front_end.notices->Notify("Telescope parké...", NoticeKind::Information);
    state->front_end.notices->Notify("Erreur", NoticeKind::Error);
    const auto boxes = fake.toolkit.message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, "Telescope parké...");
    EXPECT_EQ(boxes[0].request.kind, ui::MessageKind::Information);
    EXPECT_EQ(boxes[1].request.kind, ui::MessageKind::Error);
}

TEST_F(WindowFrontEnd, TheProgressBoxShowsItsTextAndItsCancelButtonWhenAskedFor) {
    {
        // The inner scope ends this box before the next one begins. A box that was not asked for a
        // cancel button never reports cancelled.
        const auto plain = state->front_end.progress->Begin({"Lecture version firmware et init VEXAII....", 0, false});
        EXPECT_FALSE(plain->Cancelled());
    }
    fake.toolkit.queue_show_script([](ui::Form& form) {
        EXPECT_EQ(form.control<ui::Panel>("Panel1").text(), "Connexion à VEXA II sur le port COM 3....");
        form.control<ui::Button>("Button_Annuler").user_click();
    });
    const auto box = state->front_end.progress->Begin({"Connexion à VEXA II sur le port COM 3....", 0, true});
    // The scripted click runs when the form is shown, but Cancelled only turns true after Refresh.
    EXPECT_FALSE(box->Cancelled());
    box->Refresh();
    EXPECT_TRUE(box->Cancelled());
    EXPECT_EQ(fake.toolkit.shown_forms(), (std::vector<std::string>{"ProcessingBox", "ProcessingBox"}));
}

}  // namespace
}  // namespace vexa::windows
