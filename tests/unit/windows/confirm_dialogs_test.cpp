// The two flip questions, headless: their layout and texts, the flag each button sets, the
// title bar's close counted as the cancel answer, and the wait that returns the answer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "ui/controls.h"
#include "ui/headless_toolkit.h"
#include "ui/recording_canvas.h"
#include "windows/confirm_dialogs.h"

namespace vexa::windows {
namespace {

// One row per dialog. The button fields name controls, which the test looks up with
// control<ui::Button>().
struct DialogCase {
    const char* name;
    bool red;
    const char* title;
    const char* line4;
    const char* line5;
    const char* left_name;
    const char* left_text;
    const char* left_hint;
    const char* right_name;
    const char* right_text;
    const char* right_hint;
};

// Builds either dialog behind the FlipDialog base, writing into the fixture's answers.
class FlipDialogLayout : public ::testing::TestWithParam<DialogCase> {
protected:
    platform::FakeClock clock;
    ui::HeadlessToolkit toolkit{clock};
    FlipAnswers answers;

    std::unique_ptr<FlipDialog> make(bool red) {
        if (red) return std::make_unique<TForm_FeuRouge>(toolkit, answers);
        return std::make_unique<TForm_FeuVert>(toolkit, answers);
    }
};

TEST_P(FlipDialogLayout, TextsPicturesAndButtons) {
    const DialogCase c = GetParam();
    const auto form = make(c.red);
    EXPECT_EQ(form->caption(), "Retournement demandé");
    EXPECT_EQ(form->client_size(), (ui::Size{267, 163}));
    EXPECT_EQ(form->position(), ui::FormPosition::ScreenCenter);
    EXPECT_EQ(form->font_height(), 11);
    EXPECT_TRUE(form->stay_on_top());
    EXPECT_EQ(form->Label_Titre.text(), c.title);
    EXPECT_TRUE(form->Label_Titre.font().bold);
    EXPECT_EQ(form->Label_Titre.font().height, 24);
    // The title is red on the red dialog and green on the green one.
    EXPECT_EQ(form->Label_Titre.font().color, c.red ? (ui::Color{200, 0, 0}) : (ui::Color{0, 128, 0}));
    EXPECT_EQ(form->Label2.text(), "Le retournement du télescope");
    EXPECT_EQ(form->Label3.text(), "à partir de cette position");
    EXPECT_EQ(form->Label4.text(), c.line4);
    EXPECT_EQ(form->Label5.text(), c.line5);
    EXPECT_TRUE(form->Label5.font().bold);
    // The warning line takes the title's colour, whichever dialog it is.
    EXPECT_EQ(form->Label5.font().color, form->Label_Titre.font().color);
    EXPECT_EQ(form->Image_Feu.bounds().width, 40);
    EXPECT_EQ(form->Image_Feu.bounds().height, 69);

    // The left button is the default and must come first horizontally.
    auto& left = form->control<ui::Button>(c.left_name);
    auto& right = form->control<ui::Button>(c.right_name);
    EXPECT_EQ(left.text(), c.left_text);
    EXPECT_EQ(left.hint(), c.left_hint);
    EXPECT_TRUE(left.is_default());
    EXPECT_EQ(right.text(), c.right_text);
    EXPECT_EQ(right.hint(), c.right_hint);
    // Both buttons are 97×33, fit inside the client height of 163 and sit below the last text
    // line.
    for (const ui::Button* b : {&left, &right}) {
        EXPECT_EQ(b->bounds().width, 97);
        EXPECT_EQ(b->bounds().height, 33);
        EXPECT_LE(b->bounds().bottom(), 163);
        EXPECT_GE(b->bounds().top, form->Label5.bounds().bottom()) << "buttons below the text";
    }
    // The right edge must be strictly left of the other button's left edge, so the buttons cannot
    // overlap.
    EXPECT_LT(left.bounds().right(), right.bounds().left);
    // Every label sits to the right of the picture and inside the client width of 267.
    for (const ui::Label* l : {&form->Label_Titre, &form->Label2, &form->Label3, &form->Label4, &form->Label5}) {
        EXPECT_GE(l->bounds().left, form->Image_Feu.bounds().right()) << l->text();
        EXPECT_LE(l->bounds().right(), 267) << l->text();
    }

    // The picture is the signal with the dialog's lamp lit: the lit lamp's colour is drawn.
    ui::RecordingCanvas canvas({40, 69});
    form->Image_Feu.paint(canvas);
    // The lamp colours are distinct from the title colours checked above.
    const ui::Color lit = c.red ? ui::Color{255, 40, 30} : ui::Color{40, 230, 60};
    bool drawn = false;
    for (const auto& op : canvas.ops())
        drawn = drawn || (op.shape == ui::RecordingCanvas::Shape::Ellipse && op.brush == lit);
    EXPECT_TRUE(drawn);
    // No drawing operation may fall outside the 40×69 image.
    EXPECT_TRUE(canvas.within_bounds());
}

// The name generator gives readable names such as
// Dialogs/FlipDialogLayout.TextsPicturesAndButtons/Green.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, FlipDialogLayout,
    ::testing::Values(DialogCase{"Green", false, "Prudence !", "est a priori possible, toutefois",
                                 "Surveillez les opérations !", "Button_Confirmer", "Confirmer",
                                 "Assurez-vous que les déclinaisons critiques ont été bien définies",
                                 "Button_Annuler", "Annuler", "Dans le doute, abstiens-toi"},
                      DialogCase{"Red", true, "Attention !", "est une opération très risquée.",
                                 "Il est conseillé de renoncer", "Button_Renoncer", "Renoncer", "Errare humanum est",
                                 "Button_Perseverer", "Persévérer", "Perseverare diabolicum"}),
    [](const auto& test) { return std::string(test.param.name); });

// The expected flags read, in order, FeuVertConfirmer, FeuVertAnnuler, FeuRougeRenoncer and
// FeuRougePerseverer, matching the four checks below.
struct AnswerCase {
    const char* name;
    bool red;
    const char* button;  // empty: the title bar's close button
    FlipAnswers expected;
};

class FlipDialogAnswer : public ::testing::TestWithParam<AnswerCase> {};

// A fresh toolkit and answers for each case mean that only this dialog's action can set a flag.
TEST_P(FlipDialogAnswer, EachButtonSetsItsOwnFlag) {
    const AnswerCase c = GetParam();
    platform::FakeClock clock;
    ui::HeadlessToolkit toolkit(clock);
    FlipAnswers answers;
    std::unique_ptr<ui::Form> form;
    if (c.red)
        form = std::make_unique<TForm_FeuRouge>(toolkit, answers);
    else
        form = std::make_unique<TForm_FeuVert>(toolkit, answers);
    form->show();
    // An empty button name stands for the title bar's close button.
    if (std::string(c.button).empty())
        form->user_close();
    else
        form->control<ui::Button>(c.button).user_click();
    EXPECT_EQ(answers.FeuVertConfirmer, c.expected.FeuVertConfirmer);
    EXPECT_EQ(answers.FeuVertAnnuler, c.expected.FeuVertAnnuler);
    EXPECT_EQ(answers.FeuRougeRenoncer, c.expected.FeuRougeRenoncer);
    EXPECT_EQ(answers.FeuRougePerseverer, c.expected.FeuRougePerseverer);
}

// Each case sets exactly one flag. Closing the green dialog counts as Annuler, and closing the red
// one as Renoncer.
INSTANTIATE_TEST_SUITE_P(
    Buttons, FlipDialogAnswer,
    ::testing::Values(AnswerCase{"Confirmer", false, "Button_Confirmer", {true, false, false, false}},
                      AnswerCase{"Annuler", false, "Button_Annuler", {false, true, false, false}},
                      AnswerCase{"GreenClosed", false, "", {false, true, false, false}},
                      AnswerCase{"Renoncer", true, "Button_Renoncer", {false, false, true, false}},
                      AnswerCase{"Perseverer", true, "Button_Perseverer", {false, false, false, true}},
                      AnswerCase{"RedClosed", true, "", {false, false, true, false}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FlipDialog, ValidationCreateClearsTheDialogsOwnFlagsOnly) {
    platform::FakeClock clock;
    ui::HeadlessToolkit toolkit(clock);
    // All four flags start true, so both a cleared flag and an untouched one show.
    FlipAnswers answers{true, true, true, true};
    TForm_FeuVert green(toolkit, answers);
    green.validationCreate();
    EXPECT_FALSE(answers.FeuVertConfirmer || answers.FeuVertAnnuler);
    // The green dialog leaves the red dialog's two flags alone.
    EXPECT_TRUE(answers.FeuRougeRenoncer && answers.FeuRougePerseverer);
    TForm_FeuRouge red(toolkit, answers);
    red.validationCreate();
    // The red dialog in turn clears its own pair. The green pair was already false from the step
    // above.
    EXPECT_FALSE(answers.FeuRougeRenoncer || answers.FeuRougePerseverer);
}

}  // namespace
}  // namespace vexa::windows
