// Showing forms: modal loops with scripted users, closing, events, placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "ui/form.h"
#include "ui/headless_toolkit.h"

namespace vexa::ui {
namespace {

// Each test gets its own headless toolkit on a fake clock, which the forms take at construction.
struct ModalTest : ::testing::Test {
    platform::FakeClock clock;
    HeadlessToolkit toolkit{clock};
};

// A dialog like the orientation question: a radio group and an OK button closing with OK.
struct Dialog {
    // Builds the form with two choices, the first selected, and a default OK button whose modal
    // result closes the form.
    explicit Dialog(Toolkit& tk) : form(tk, "Form_Etat_Telescope", "Monture « allemande »", {294, 178}) {
        auto& r = form.add<RadioGroup>("RadioGroupEtatTelescope", {8, 8, 150, 70});
        r.set_items({" Retourné", " Non retourné"});
        r.set_item_index(0);
        auto& ok = form.add<Button>("validation", {110, 140, 75, 25});
        ok.set_text("OK");
        ok.set_modal_result(ModalResult::Ok);
        ok.set_default(true);
    }
    Form form;
};

TEST_F(ModalTest, ScriptedUserSetsControlsAndClicks) {
    Dialog d{toolkit};
    std::vector<std::string> events;
    d.form.on_show = [&] { events.push_back("show"); };
    d.form.on_hide = [&] { events.push_back("hide"); };
    d.form.on_close = [&](ModalResult r) { events.push_back(r == ModalResult::Ok ? "close ok" : "close other"); };
    // A queued script runs once the form is shown modally, standing in for the user; the click on
    // the button with an Ok modal result ends the loop.
    toolkit.queue_modal_script([&](Form& f) {
        EXPECT_TRUE(f.visible());
        EXPECT_TRUE(f.is_modal());
        f.control<RadioGroup>("RadioGroupEtatTelescope").user_select(1);
        f.control<Button>("validation").user_click();
    });

    EXPECT_EQ(d.form.show_modal(), ModalResult::Ok);
    EXPECT_EQ(d.form.control<RadioGroup>("RadioGroupEtatTelescope").item_index(), 1);
    EXPECT_FALSE(d.form.visible());
    EXPECT_FALSE(d.form.is_modal());
    // on_show fires on showing; on closing, on_hide runs before on_close, which receives the
    // result.
    EXPECT_EQ(events, (std::vector<std::string>{"show", "hide", "close ok"}));
    // The toolkit keeps the names of forms shown modally, in order.
    EXPECT_EQ(toolkit.modal_forms(), (std::vector<std::string>{"Form_Etat_Telescope"}));
}

TEST_F(ModalTest, ResultsOfTheWaysToClose) {
    struct Case {
        const char* what;
        std::function<void(Form&)> act;
        ModalResult expected;
    };
    // Closing from the title bar, by close() without a result or by hide gives Cancel; a handler
    // may close with its own result.
    const std::vector<Case> cases{
        {"title bar", [](Form& f) { f.user_close(); }, ModalResult::Cancel},
        {"close()", [](Form& f) { f.close(); }, ModalResult::Cancel},
        {"close(Ok)", [](Form& f) { f.close(ModalResult::Ok); }, ModalResult::Ok},
        {"modal result", [](Form& f) { f.set_modal_result(ModalResult::Yes); }, ModalResult::Yes},
        {"hide", [](Form& f) { f.hide(); }, ModalResult::Cancel},
        {"handler closes", [](Form& f) { f.control<Button>("Button2").user_click(); }, ModalResult::Abort},
    };
    for (const auto& c : cases) {
        Dialog d{toolkit};
        // Each round builds a fresh dialog and adds a second button whose click closes with Abort.
        auto& b = d.form.add<Button>("Button2", {});
        b.on_click = [&] { d.form.close(ModalResult::Abort); };
        toolkit.queue_modal_script(c.act);
        EXPECT_EQ(d.form.show_modal(), c.expected) << c.what;
        EXPECT_FALSE(d.form.visible()) << c.what;
    }
}

TEST_F(ModalTest, NestedModalFormsAndMessageBoxesInside) {
    Dialog outer{toolkit};
    Form inner{toolkit, "Inner", "Intérieur", {100, 50}};
    auto& b = outer.form.add<Button>("Button_Open", {});
    ModalResult inner_result = ModalResult::None;
    b.on_click = [&] { inner_result = inner.show_modal(); };
    // Scripts are taken one per modal loop: the first runs for the outer form and opens the inner
    // one, the second runs for the inner form.
    toolkit.queue_modal_script([](Form& f) { f.control<Button>("Button_Open").user_click(); });
    toolkit.queue_modal_script([&](Form& f) {
        // The box inside the inner loop takes the answer queued below, before show_modal starts.
        EXPECT_EQ(f.toolkit().message_box("Continuer ?", MessageKind::Confirmation, MessageButtons::YesNo), ModalResult::No);
        f.close(ModalResult::No);
        outer.form.close(ModalResult::Ok);  // the outer loop ends once the inner one has
    });
    toolkit.queue_message_answer(ModalResult::No);

    EXPECT_EQ(outer.form.show_modal(), ModalResult::Ok);
    EXPECT_EQ(inner_result, ModalResult::No);
    EXPECT_EQ(toolkit.modal_forms(), (std::vector<std::string>{"Form_Etat_Telescope", "Inner"}));
}

TEST_F(ModalTest, AFormNobodyClosesIsReportedNotAwaitedForEver) {
    Dialog d{toolkit};
    // With a 50 ms idle limit and no script, show_modal throws ModalNeverClosed instead of waiting
    // and takes the form down.
    toolkit.set_modal_idle_limit(std::chrono::milliseconds(50));
    EXPECT_THROW(d.form.show_modal(), ModalNeverClosed);
    EXPECT_FALSE(d.form.visible());
    EXPECT_FALSE(d.form.is_modal());
    // The form can be shown again afterwards.
    toolkit.queue_modal_script([](Form& f) { f.close(ModalResult::Ok); });
    EXPECT_EQ(d.form.show_modal(), ModalResult::Ok);
}

TEST_F(ModalTest, AnExceptionOfTheScriptLeavesTheFormClosed) {
    Dialog d{toolkit};
    toolkit.queue_modal_script([](Form& f) { f.control<Button>("absent").user_click(); });
    // The script's exception propagates out of show_modal after the form is taken down.
    EXPECT_THROW(d.form.show_modal(), std::out_of_range);
    EXPECT_FALSE(d.form.visible());
    EXPECT_FALSE(d.form.is_modal());
}

TEST_F(ModalTest, NonModalShowAndCentredPlacement) {
    Form f{toolkit, "FormConsole", "Console VEXA", {386, 355}};
    int shows = 0, hides = 0;
    f.on_show = [&] { ++shows; };
    f.on_hide = [&] { ++hides; };
    f.show();
    // A second show of a visible form does not raise on_show again.
    f.show();
    EXPECT_TRUE(f.visible());
    // A form already shown non-modally cannot then be shown modally.
    EXPECT_THROW(f.show_modal(), std::logic_error);
    f.close();
    EXPECT_FALSE(f.visible());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hides, 1);
    // The form is centred on a 1280 by 1024 screen, which puts it at left 447 and top 334.
    EXPECT_EQ(f.window_rect(), (Rect{(1280 - 386) / 2, (1024 - 355) / 2, 386, 355}));

    // The orientation question moves its dialog up by its own height from the centre.
    Dialog d{toolkit};
    d.form.realize();
    const Rect centred = d.form.window_rect();
    d.form.move_window({centred.left, centred.top - centred.height});
    // The centred top of 423 less the height of 178 gives 245.
    EXPECT_EQ(d.form.window_rect().top, (1024 - 178) / 2 - 178);
}

TEST_F(ModalTest, DefaultAndCancelButtonsAreFound) {
    Dialog d{toolkit};
    auto& cancel = d.form.add<Button>("Button2", {});
    cancel.set_cancel(true);
    // The default and cancel buttons are found through their flags among the form's buttons.
    EXPECT_EQ(d.form.default_button(), &d.form.control<Button>("validation"));
    EXPECT_EQ(d.form.cancel_button(), &cancel);
}

}  // namespace
}  // namespace vexa::ui
