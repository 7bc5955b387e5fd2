/*
 * Asks the user whether to flip the telescope with one of two dialogs sharing a layout: a green
 * one offering confirm or cancel, a red one offering give up or persevere. Buttons and the title
 * bar's close button only set flags in the FlipAnswers held by the driver state.
 * AskFlipConfirmation clears those flags, shows the dialog without a modal loop, pumps the toolkit
 * until a flag is set or the deadline passes, then reads the flags.
 */
#include "windows/confirm_dialogs.h"

#include <chrono>

#include "ui/drawings.h"

namespace vexa::windows {

namespace {

constexpr ui::Size kClient{267, 163};
constexpr ui::Color kGreen{0, 128, 0};
constexpr ui::Color kRed{200, 0, 0};
constexpr int kTextLeft = 60;
// 267 - 60 - 6 = 201 pixels, leaving 6 to the right edge.
constexpr int kTextWidth = kClient.width - kTextLeft - 6;
// Both buttons are 97 wide: 26 to 123 and 144 to 241 of the 267-pixel client.
constexpr ui::Rect kLeftButton{26, 122, 97, 33};
constexpr ui::Rect kRightButton{144, 122, 97, 33};

}  // namespace

FlipDialog::FlipDialog(ui::Toolkit& toolkit, std::string name, bool red)
    : ui::Form(toolkit, std::move(name), "Retournement demandé", kClient),
      Image_Feu(add<ui::Picture>("Image_Feu", {10, 10, 40, 69})),
      Label_Titre(add<ui::Label>("Label_Titre", {kTextLeft, 6, kTextWidth, 30})),
      Label2(add<ui::Label>("Label2", {kTextLeft, 40, kTextWidth, 16})),
      Label3(add<ui::Label>("Label3", {kTextLeft, 56, kTextWidth, 16})),
      Label4(add<ui::Label>("Label4", {kTextLeft, 72, kTextWidth, 16})),
      Label5(add<ui::Label>("Label5", {kTextLeft, 94, kTextWidth, 16})) {
    set_border_style(ui::BorderStyle::Single);
    set_position(ui::FormPosition::ScreenCenter);
    set_font_height(11);
    set_show_hints(true);
    // The GoTo waits on this question: it must not hide behind the host's windows.
    set_stay_on_top(true);
    // Only the title and the last line take the lamp's colour.
    const ui::Color colour = red ? kRed : kGreen;
    // The painter captures red by value, as it runs long after the constructor has returned.
    Image_Feu.set_painter([red](ui::Canvas& c) { ui::draw_signal(c, red ? ui::SignalLamp::Red : ui::SignalLamp::Green); });
    Label_Titre.set_font({24, true, colour});
    Label_Titre.set_text(red ? "Attention !" : "Prudence !");
    Label2.set_text("Le retournement du télescope");
    Label3.set_text("à partir de cette position");
    Label4.set_text(red ? "est une opération très risquée." : "est a priori possible, toutefois");
    Label5.set_font({11, true, colour});
    Label5.set_text(red ? "Il est conseillé de renoncer" : "Surveillez les opérations !");
}

TForm_FeuVert::TForm_FeuVert(ui::Toolkit& toolkit, FlipAnswers& answers)
    : FlipDialog(toolkit, "Form_FeuVert", false),
      Button_Confirmer(add<ui::Button>("Button_Confirmer", kLeftButton)),
      Button_Annuler(add<ui::Button>("Button_Annuler", kRightButton)),
      answers_(answers) {
    Button_Confirmer.set_text("Confirmer");
    Button_Confirmer.set_default(true);
    Button_Confirmer.set_hint("Assurez-vous que les déclinaisons critiques ont été bien définies");
    Button_Annuler.set_text("Annuler");
    Button_Annuler.set_cancel(true);
    Button_Annuler.set_hint("Dans le doute, abstiens-toi");
    Button_Confirmer.on_click = [this] { Button_ConfirmerClick(); };
    Button_Annuler.on_click = [this] { Button_AnnulerClick(); };
    // The title bar's close button gives the cancel answer.
    on_close = [this](ui::ModalResult) {
        // A close after Confirmer was clicked leaves the answer a confirmation; an Annuler already
        // set stays set.
        if (!answers_.FeuVertConfirmer) answers_.FeuVertAnnuler = true;
    };
}

void TForm_FeuVert::Button_ConfirmerClick() { answers_.FeuVertConfirmer = true; }
void TForm_FeuVert::Button_AnnulerClick() { answers_.FeuVertAnnuler = true; }
void TForm_FeuVert::validationCreate() { answers_.FeuVertConfirmer = answers_.FeuVertAnnuler = false; }

TForm_FeuRouge::TForm_FeuRouge(ui::Toolkit& toolkit, FlipAnswers& answers)
    : FlipDialog(toolkit, "Form_FeuRouge", true),
      Button_Renoncer(add<ui::Button>("Button_Renoncer", kLeftButton)),
      Button_Perseverer(add<ui::Button>("Button_Perseverer", kRightButton)),
      answers_(answers) {
    Button_Renoncer.set_text("Renoncer");
    Button_Renoncer.set_default(true);
    // Renoncer is both the default and the cancel button; Persévérer has neither role.
    Button_Renoncer.set_cancel(true);
    Button_Renoncer.set_hint("Errare humanum est");
    Button_Perseverer.set_text("Persévérer");
    Button_Perseverer.set_hint("Perseverare diabolicum");
    Button_Renoncer.on_click = [this] { Button_RenoncerClick(); };
    Button_Perseverer.on_click = [this] { Button_PersevererClick(); };
    on_close = [this](ui::ModalResult) {
        // Closing without having persevered counts as giving up.
        if (!answers_.FeuRougePerseverer) answers_.FeuRougeRenoncer = true;
    };
}

void TForm_FeuRouge::Button_RenoncerClick() { answers_.FeuRougeRenoncer = true; }
void TForm_FeuRouge::Button_PersevererClick() { answers_.FeuRougePerseverer = true; }
void TForm_FeuRouge::validationCreate() { answers_.FeuRougeRenoncer = answers_.FeuRougePerseverer = false; }

namespace {

// Shows the dialog, waits until `answered` or the deadline, frees nothing (the caller owns it).
template <class Answered>
bool wait_for_answer(ui::Form& dialog, Answered answered) {
    dialog.show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(kFlipQuestionMinutes);
    while (!answered()) {
        // The answer is checked before the deadline, so one arriving during the last wait still
        // counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Waits up to 50 ms for input, then dispatches the messages through which the button
        // clicks arrive, and the queued calls.
        dialog.toolkit().wait_pending(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

bool AskFlipConfirmation(DriverState& state, bool risky) {
    constexpr const char* kTag = "Retournement";
    ui::Toolkit& toolkit = *state.platform.toolkit;
    FlipAnswers& a = state.FeuAnswers;
    bool go_on = false;
    bool in_time = false;
    if (risky) {
        TForm_FeuRouge dialog(toolkit, a);
        // The flags live in the driver state and still hold the previous question's answer: an old
        // Renoncer would end the wait at once.
        dialog.validationCreate();
        in_time = wait_for_answer(dialog, [&] { return a.FeuRougeRenoncer || a.FeuRougePerseverer; });
        // For example Persévérer clicked gives Perseverer true and Renoncer false, so going on; a
        // close sets Renoncer and a timeout leaves in_time false, and both stop.
        go_on = in_time && a.FeuRougePerseverer && !a.FeuRougeRenoncer;
    } else {
        TForm_FeuVert dialog(toolkit, a);
        dialog.validationCreate();
        in_time = wait_for_answer(dialog, [&] { return a.FeuVertConfirmer || a.FeuVertAnnuler; });
        go_on = in_time && a.FeuVertConfirmer && !a.FeuVertAnnuler;
    }
    // The dialog has been destroyed by now, at the end of its block, whatever the answer.
    if (!in_time) state.log.LogTagged(kTag, "Pas de réponse au retournement demandé : abandon");
    return go_on;
}

}  // namespace vexa::windows
