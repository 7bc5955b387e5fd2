// The two questions asked before a flip on order of a German mount: the green dialog when the
// flipped position lies outside the critical zones, the red one when it lies inside them. Each
// only records which of its buttons was pressed; closing it from its title bar counts as its
// cancel answer.
#pragma once
#include "state/driver_state.h"
#include "ui/form.h"

namespace vexa::windows {

// Shared layout of both dialogs: the signal picture, five lines of text and two buttons.
class FlipDialog : public ui::Form {
public:
    ui::Picture& Image_Feu;
    ui::Label& Label_Titre;
    ui::Label& Label2;
    ui::Label& Label3;
    ui::Label& Label4;
    ui::Label& Label5;

protected:
    FlipDialog(ui::Toolkit& toolkit, std::string name, bool red);
};

class TForm_FeuVert final : public FlipDialog {
public:
    TForm_FeuVert(ui::Toolkit& toolkit, FlipAnswers& answers);
    void Button_ConfirmerClick();
    void Button_AnnulerClick();
    // Clears the dialog's two answer flags.
    void validationCreate();

    ui::Button& Button_Confirmer;
    ui::Button& Button_Annuler;

private:
    FlipAnswers& answers_;
};

class TForm_FeuRouge final : public FlipDialog {
public:
    TForm_FeuRouge(ui::Toolkit& toolkit, FlipAnswers& answers);
    void Button_RenoncerClick();
    void Button_PersevererClick();
    void validationCreate();

    ui::Button& Button_Renoncer;
    ui::Button& Button_Perseverer;

private:
    FlipAnswers& answers_;
};

// How long the question waits for an answer before it is taken as the cancel answer.
inline constexpr int kFlipQuestionMinutes = 10;

// Shows the red dialog (risky) or the green one on the calling thread, keeps the windows alive
// until it is answered, and frees it. True when the user goes on with the flip ("Confirmer",
// "Persévérer"); false for "Annuler", "Renoncer", the title bar's close button, or no answer
// within kFlipQuestionMinutes.
bool AskFlipConfirmation(DriverState& state, bool risky);

}  // namespace vexa::windows
