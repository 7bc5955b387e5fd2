// The form model: controls, properties, events and the user's reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "ui/form.h"
#include "ui/headless_toolkit.h"

namespace vexa::ui {
namespace {

// Each test gets a fresh 300 by 200 form on a headless toolkit.
struct ModelTest : ::testing::Test {
    platform::FakeClock clock;
    HeadlessToolkit toolkit{clock};
    Form form{toolkit, "Form_Test", "Essai", {300, 200}};
};

TEST_F(ModelTest, ControlsAreFoundByNameAndKind) {
    form.add<Edit>("Edit_Resol_AD", {10, 10, 80, 21});
    auto& group = form.add<GroupBox>("GroupBox1", {0, 40, 200, 100});
    form.add<Label>("Label1", {5, 15, 50, 13}, &group);

    EXPECT_EQ(&form.control<Edit>("Edit_Resol_AD"), form.find("Edit_Resol_AD"));
    EXPECT_EQ(form.control<Label>("Label1").parent(), &group);
    // Child bounds are relative to the parent: the label's top of 15 plus the group's top of 40
    // gives 55 on the form.
    EXPECT_EQ(form.control<Label>("Label1").client_bounds(), (Rect{5, 55, 50, 13}));
    // Asking for the wrong kind throws logic_error, and an unknown name throws out_of_range.
    EXPECT_THROW(form.control<Button>("Edit_Resol_AD"), std::logic_error);
    EXPECT_THROW(form.control<Edit>("Absent"), std::out_of_range);
    EXPECT_THROW(form.add<Edit>("Edit_Resol_AD", {}), std::invalid_argument);
    auto& label = form.control<Label>("Label1");
    // A label cannot be a parent, and a tab sheet can go only in a page control, not in a group
    // box.
    EXPECT_THROW(form.add<Edit>("Edit2", {}, &label), std::invalid_argument);
    EXPECT_THROW(form.add<TabSheet>("Page", {}, &group), std::logic_error);
    ASSERT_EQ(form.children_of(&group).size(), 1u);
    // The count covers all three controls, nested ones included.
    EXPECT_EQ(form.controls().size(), 3u);
}

// Which setters raise the control's event, as the dialogs' handlers expect.
TEST_F(ModelTest, SettersRaiseEventsOnlyOnChangeAndOnlyWhereExpected) {
    int edit = 0, check = 0, radio = 0, combo = 0, spin = 0, pages = 0;
    auto& e = form.add<Edit>("Edit1", {});
    auto& c = form.add<CheckBox>("CheckBox1", {});
    auto& r = form.add<RadioGroup>("RadioGroup1", {});
    auto& cb = form.add<ComboBox>("ComboBox1", {});
    auto& s = form.add<SpinEdit>("SpinEdit1", {});
    auto& pc = form.add<PageControl>("PageControl1", {0, 0, 200, 150});
    form.add<TabSheet>("TabSheet1", {}, &pc);
    form.add<TabSheet>("TabSheet2", {}, &pc);
    e.on_change = [&] { ++edit; };
    c.on_click = [&] { ++check; };
    r.on_click = [&] { ++radio; };
    cb.on_change = [&] { ++combo; };
    s.on_change = [&] { ++spin; };
    pc.on_change = [&] { ++pages; };
    r.set_items({" Retourné", " Non retourné"});
    cb.set_items({"douce", "modérée", "forte", "brusque"});

    // Setting a value the control already holds raises nothing, so each counter changes at most
    // once.
    for (int round = 0; round < 2; ++round) {  // the second round sets the same values again
        e.set_text("4608000");
        c.set_checked(true);
        r.set_item_index(1);
        cb.set_item_index(2);
        s.set_value(25);
        pc.set_active_index(1);
    }
    EXPECT_EQ(edit, 1);
    EXPECT_EQ(check, 1);
    EXPECT_EQ(radio, 1);
    // Programmatic selection in the combo box and page changes in the page control raise no event;
    // the edit, check box, radio group and spin edit do.
    EXPECT_EQ(combo, 0);
    EXPECT_EQ(spin, 1);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(cb.text(), "forte");
    EXPECT_EQ(s.text(), "25");
    EXPECT_EQ(pc.active_page()->name(), "TabSheet2");

    r.set_item_index(5);  // out of range: nothing selected
    EXPECT_EQ(r.item_index(), -1);
    // Index 5 is beyond the two items, so the selection clears to -1, which is a change and raises
    // the click again.
    EXPECT_EQ(radio, 2);
}

TEST_F(ModelTest, UserActionsNeedAShownEnabledControl) {
    auto& b = form.add<Button>("Button1", {});
    auto& group = form.add<GroupBox>("GroupBox1", {});
    auto& inner = form.add<CheckBox>("CheckBox1", {}, &group);
    auto& pc = form.add<PageControl>("PageControl1", {0, 0, 200, 150});
    form.add<TabSheet>("TabSheet1", {}, &pc);
    auto& page2 = form.add<TabSheet>("TabSheet2", {}, &pc);
    auto& on_page2 = form.add<Edit>("Edit1", {}, &page2);
    int clicks = 0;
    b.on_click = [&] { ++clicks; };

    // User actions need the form shown, the control enabled and visible, and its enclosing group
    // enabled and showing.
    EXPECT_THROW(b.user_click(), UserActionError);  // form not shown
    form.show();
    b.user_click();
    EXPECT_EQ(clicks, 1);
    b.set_enabled(false);
    EXPECT_THROW(b.user_click(), UserActionError);
    group.set_enabled(false);
    EXPECT_FALSE(inner.usable());
    EXPECT_THROW(inner.user_click(), UserActionError);
    group.set_enabled(true);
    group.set_visible(false);
    EXPECT_FALSE(inner.showing());
    EXPECT_THROW(inner.user_click(), UserActionError);
    group.set_visible(true);
    inner.user_click();
    EXPECT_TRUE(inner.checked());

    // A control on an inactive tab sheet is not showing until the user selects its page.
    EXPECT_FALSE(on_page2.showing());
    EXPECT_THROW(on_page2.user_type("x"), UserActionError);
    int changes = 0;
    pc.on_change = [&] { ++changes; };
    pc.user_select(1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(on_page2.showing());
    on_page2.user_type("x");
    EXPECT_EQ(on_page2.text(), "x");
    page2.set_enabled(false);
    pc.user_select(0);
    // Page 0 can still be selected, but a disabled page cannot.
    EXPECT_THROW(pc.user_select(1), UserActionError);
}

TEST_F(ModelTest, TypingRespectsReadOnlyAndMaximumLength) {
    auto& e = form.add<Edit>("Edit1", {});
    auto& cb = form.add<ComboBox>("ComboBoxNumCOM", {});
    auto& list = form.add<ComboBox>("ComboBox_Accel_AD", {});
    list.set_style(ComboBox::Style::DropDownList);
    form.show();

    e.set_max_length(3);
    e.user_type("été!");
    EXPECT_EQ(e.text(), "été");  // three characters, not three bytes
    e.set_read_only(true);
    EXPECT_THROW(e.user_type("1"), UserActionError);

    int changes = 0;
    cb.on_change = [&] { ++changes; };
    cb.set_items({"1", "3", "5"});
    cb.set_max_length(1);
    // The one-character limit cuts "12" to "1", which matches the first item, so the index follows
    // the text.
    cb.user_type("12");
    EXPECT_EQ(cb.text(), "1");
    EXPECT_EQ(cb.item_index(), 0);
    cb.user_select(2);
    EXPECT_EQ(cb.text(), "5");
    // One change comes from the typing and one from the selection.
    EXPECT_EQ(changes, 2);
    // Index 3 is past the three items and throws.
    EXPECT_THROW(cb.user_select(3), UserActionError);
    // A drop-down list accepts no typing.
    EXPECT_THROW(list.user_type("x"), UserActionError);
    list.set_text("absent");  // a list-only box keeps its choice
    EXPECT_EQ(list.item_index(), -1);
}

// The spin edit keeps its value within its bounds only when they differ; the bounds do not move
// the value by themselves (the dialog's hour-angle rules rely on both).
TEST_F(ModelTest, SpinEditBounds) {
    struct Case {
        int min, max, set, expected;
    };
    // The 0..0 rows keep -500 and 500 unchanged; 10 in 25..100 becomes 25, and 15 in -360..0
    // becomes 0.
    const std::vector<Case> cases{
        {0, 0, -500, -500}, {0, 0, 500, 500}, {25, 100, 10, 25}, {25, 100, 150, 100}, {-360, 0, 15, 0}, {-90, 90, -45, -45},
    };
    for (const auto& c : cases) {
        Form f{toolkit, "F", "F", {100, 100}};
        auto& s = f.add<SpinEdit>("SpinEdit1", {});
        s.set_min(c.min);
        s.set_max(c.max);
        s.set_value(c.set);
        EXPECT_EQ(s.value(), c.expected) << c.min << ".." << c.max << " set " << c.set;
    }

    auto& s = form.add<SpinEdit>("SpinEdit_Angle_horaire_Retournement", {});
    s.set_increment(15);
    s.set_value(45);
    s.set_max(30);
    // 45 stays above the new maximum of 30.
    EXPECT_EQ(s.value(), 45);
    s.set_min(-60);
    form.show();
    s.user_step(1);
    // One step of 15 from 45 gives 60, clamped to the maximum of 30; two steps down then give 0.
    EXPECT_EQ(s.value(), 30);
    s.user_step(-2);
    EXPECT_EQ(s.value(), 0);
    s.user_type("abc");
    // Non-numeric text leaves the value unchanged.
    EXPECT_EQ(s.value(), 0);
    s.user_type("-75");
    // -75 is below the minimum of -60 and is clamped to it.
    EXPECT_EQ(s.value(), -60);
}

// A change handler that puts back the previous text (as the numeric edit does) sees its own
// restoration as one more change and ends there.
TEST_F(ModelTest, ChangeHandlerMayRestoreTheText) {
    auto& e = form.add<Edit>("NbreEditBacklash", {});
    std::string accepted = "4.5";
    e.set_text(accepted);
    std::vector<std::string> seen;
    e.on_change = [&] {
        seen.push_back(e.text());
        if (e.text() == "70") {
            e.set_text(accepted);
        } else {
            accepted = e.text();
        }
    };
    form.show();
    e.user_type("70");
    EXPECT_EQ(e.text(), "4.5");
    // The handler runs twice: once for the typed 70 and once for its own set_text back to 4.5,
    // which it accepts.
    EXPECT_EQ(seen, (std::vector<std::string>{"70", "4.5"}));
}

TEST_F(ModelTest, ProgressBarAndRadioColumnsStayInRange) {
    auto& p = form.add<ProgressBar>("ProgressBarProgrammer", {});
    p.set_range(0, 200);
    p.set_position(250);
    EXPECT_EQ(p.position(), 200);
    p.set_range(0, 100);
    // Positions are clamped to the range, and narrowing the range pulls the position in with it.
    EXPECT_EQ(p.position(), 100);
    p.set_position(-3);
    EXPECT_EQ(p.position(), 0);
    auto& r = form.add<RadioGroup>("RadioGroup_retournement", {});
    r.set_columns(0);
    // Zero columns becomes one.
    EXPECT_EQ(r.columns(), 1);
    r.set_items({"Oui", "Non"});
    r.set_item_index(1);
    r.set_items({"Oui", "Non", "Peut-être"});
    // New items keep the selected index while it stays valid and clear it to -1 once it does not.
    EXPECT_EQ(r.item_index(), 1);
    r.set_items({"Oui"});
    EXPECT_EQ(r.item_index(), -1);
}

TEST_F(ModelTest, NoControlsAfterTheWindowExists) {
    form.realize();
    // After realize the window exists, and adding a control throws logic_error.
    EXPECT_THROW(form.add<Edit>("Late", {}), std::logic_error);
}

}  // namespace
}  // namespace vexa::ui
