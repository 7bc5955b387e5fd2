/*
 * Connects the configuration dialog's controller-parameter buttons to the routines for exchanges,
 * parameter files and the calculator. Values move between the dialog's controls and a
 * ParameterFields through ParameterFieldsOf and ShowParameterFields. Each controller button first
 * reads the port from the dialog and shows a message if the port is not acceptable; only then does
 * a ButtonsDisabled lock the buttons for the exchange. A DriverError is shown in a message box and
 * never passed on. ConnectParameterButtons installs the handlers in the dialog's seams, and the
 * calculator handlers share one CalculatorResults that "&Evaluer" fills and "&Utiliser" applies.
 */
#include "windows/parameter_buttons.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/eeprom_exchange.h"
#include "config/parameter_file.h"
#include "windows/speed_calculator.h"
#include "base/driver_error.h"

namespace vexa::config {

namespace {

// References to one axis's controls, so reading and showing can use one loop body for both axes;
// it holds no values of its own.
struct AxisControls {
    ui::Edit &guidage, &corr_p, &corr_m, &point_l, &point_r, &resol, &teeth;
    ui::ComboBox& accel;
    ui::CheckBox& dir;
    ui::SpinEdit &a_guidage, &a_lent, &a_rapide;
};

// Axis 0 gives the right-ascension (AD) controls and any other index gives the declination (DEC)
// controls. The teeth count comes from EditResolAlpha or EditResolDelta, not from the parameters
// tab.
AxisControls controls_of(const TSetupTelescope& d, size_t axis) {
    if (axis == 0)
        return {d.Edit_V_Guidage_AD, d.Edit_V_Corr_P_AD, d.Edit_V_Corr_M_AD, d.Edit_V_Point_L_AD, d.Edit_V_Point_R_AD,
                d.Edit_Resol_AD,     d.EditResolAlpha,   d.ComboBox_Accel_AD, d.CheckBox_DIR_AD,  d.SpinEdit_A_Guidage_AD,
                d.SpinEdit_A_Lent_AD, d.SpinEdit_A_Rapide_AD};
    return {d.Edit_V_Guidage_DEC, d.Edit_V_Corr_P_DEC, d.Edit_V_Corr_M_DEC,  d.Edit_V_Point_L_DEC,
            d.Edit_V_Point_R_DEC, d.Edit_Resol_DEC,    d.EditResolDelta,     d.ComboBox_Accel_DEC,
            d.CheckBox_DIR_DEC,   d.SpinEdit_A_Guidage_DEC, d.SpinEdit_A_Lent_DEC, d.SpinEdit_A_Rapide_DEC};
}

// Disables the dialog's buttons for the length of an exchange and enables them again on every path.
class ButtonsDisabled {
public:
    // Records each button's enabled state before disabling it, so the destructor restores exactly
    // what was there and a button already disabled stays disabled. Button1 is in the list, so its
    // click cannot close the dialog with Ok during an exchange.
    explicit ButtonsDisabled(TSetupTelescope& d)
        : buttons_{&d.Button_Lire,  &d.Button_Ecrire, &d.Button_Sauver, &d.Button_Charger,
                   &d.ButtonVersion, &d.Button1,      &d.Button2} {
        for (ui::Button* b : buttons_) {
            was_enabled_.push_back(b->enabled());
            b->set_enabled(false);
        }
    }
    // Runs on a normal return and on an exception alike; it re-enables through the two vectors,
    // which were filled in the same order.
    ~ButtonsDisabled() {
        for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->set_enabled(was_enabled_[i]);
    }
    // A copy would restore the states a second time, so the lock stays tied to one scope.
    ButtonsDisabled(const ButtonsDisabled&) = delete;
    ButtonsDisabled& operator=(const ButtonsDisabled&) = delete;

private:
    std::vector<ui::Button*> buttons_;
    std::vector<bool> was_enabled_;
};

void show_error(TSetupTelescope& d, const std::string& text) { d.toolkit().message_box(text, ui::MessageKind::Error); }

void show_labels(TSetupTelescope& d, const CalculatorLabels& l) {
    d.LabelResolAlpha.set_text(l.LabelResolAlpha);
    d.LabelResolDelta.set_text(l.LabelResolDelta);
    d.LabelVitSid.set_text(l.LabelVitSid);
    d.Label2VitCorrAlpha.set_text(l.Label2VitCorrAlpha);
    d.LabelVitPointLentAlpha.set_text(l.LabelVitPointLentAlpha);
    d.LabelVitPointRapideAlpha.set_text(l.LabelVitPointRapideAlpha);
    d.LabelVitGuidage.set_text(l.LabelVitGuidage);
    d.Label2VitCorrDelta.set_text(l.Label2VitCorrDelta);
    d.LabelVitPointLentDelta.set_text(l.LabelVitPointLentDelta);
    d.LabelVitPointRapideDelta.set_text(l.LabelVitPointRapideDelta);
}

// The port of the dialog's port controls, or a message and nothing.
std::optional<uint8_t> port_of(TSetupTelescope& d) {
    // Return_PortCOM raises DriverError for anything that is not a whole number from 0 to 255, so
    // this cast never receives a value out of range.
    try {
        return static_cast<uint8_t>(d.Return_PortCOM());
    } catch (const DriverError& e) {
        show_error(d, e.what());
        return std::nullopt;
    }
}

}  // namespace

// Reads both axes' controls, the RadioGroup_Raquette index and the PEC box into a fresh
// ParameterFields. Texts are copied as typed, with no checking here.
ParameterFields ParameterFieldsOf(const TSetupTelescope& d) {
    ParameterFields f;
    for (size_t axis = 0; axis < 2; ++axis) {
        const AxisControls c = controls_of(d, axis);
        AxisFields& x = f.axis[axis];
        x.V_Guidage = c.guidage.text();
        x.V_Corr_P = c.corr_p.text();
        x.V_Corr_M = c.corr_m.text();
        x.V_Point_L = c.point_l.text();
        x.V_Point_R = c.point_r.text();
        x.Resol = c.resol.text();
        x.Reduc = c.teeth.text();
        x.Accel = c.accel.item_index();
        x.DIR = c.dir.checked();
        x.A_Guidage = c.a_guidage.value();
        x.A_Lent = c.a_lent.value();
        x.A_Rapide = c.a_rapide.value();
    }
    f.Raquette = d.RadioGroup_Raquette.item_index();
    f.PEC = d.CheckBox_PEC.checked();
    return f;
}

// Writes each field back to the same control that ParameterFieldsOf reads it from.
void ShowParameterFields(TSetupTelescope& d, const ParameterFields& f) {
    for (size_t axis = 0; axis < 2; ++axis) {
        const AxisControls c = controls_of(d, axis);
        const AxisFields& x = f.axis[axis];
        c.guidage.set_text(x.V_Guidage);
        c.corr_p.set_text(x.V_Corr_P);
        c.corr_m.set_text(x.V_Corr_M);
        c.point_l.set_text(x.V_Point_L);
        c.point_r.set_text(x.V_Point_R);
        c.resol.set_text(x.Resol);
        c.teeth.set_text(x.Reduc);
        c.accel.set_item_index(x.Accel);
        c.dir.set_checked(x.DIR);
        c.a_guidage.set_value(x.A_Guidage);
        c.a_lent.set_value(x.A_Lent);
        c.a_rapide.set_value(x.A_Rapide);
    }
    d.RadioGroup_Raquette.set_item_index(f.Raquette);
    d.CheckBox_PEC.set_checked(f.PEC);
}

void Button_LireClick(DriverState& state, TSetupTelescope& d) {
    // The port is checked before the lock, so a bad port shows its message and leaves the buttons
    // as they were.
    const auto port = port_of(d);
    if (!port) return;
    ButtonsDisabled disabled(d);
    const ReadOutcome out = ReadParameterBlocks(state, *port);
    // Nothing more is shown here when the port could not be opened.
    if (!out.opened) return;
    for (uint8_t device = 0; device < 2; ++device) {
        const DeviceBlock& b = out.devices[device];
        // A Failed device gets its own message, and the other device is still shown if it was
        // read.
        if (b.status == BlockRead::Failed) show_error(d, DeviceReadyError(device, *port));
        if (b.status != BlockRead::Read) continue;
        // The fields are read from the dialog again for each device. Device 1's block is therefore
        // merged over what device 0's block has just put on screen, not over values taken before
        // the loop.
        ParameterFields f = ParameterFieldsOf(d);
        ShowParameterBlock(b.block, device, f);
        ShowParameterFields(d, f);
    }
}

void Button_EcrireClick(DriverState& state, TSetupTelescope& d) {
    const auto port = port_of(d);
    if (!port) return;
    ButtonsDisabled disabled(d);
    // The fields are taken once, as the dialog shows them when the button is pressed.
    const WriteOutcome out = WriteParameterBlocks(state, *port, ParameterFieldsOf(d));
    if (!out.written) show_error(d, out.message);
    else d.toolkit().message_box("Paramètres écrits et vérifiés", ui::MessageKind::Information);
}

void ButtonVersionClick(DriverState& state, TSetupTelescope& d) {
    d.AfficheNomFichier.set_text("Requete en cours....");
    // Lets the "Requete en cours...." text paint before the blocking exchange below.
    d.toolkit().process_pending();
    const auto port = port_of(d);
    if (!port) return;
    ButtonsDisabled disabled(d);
    // Item 1 selects axis 1; every other index, including no selection, selects axis 0.
    const auto axis = static_cast<uint8_t>(d.RadioGroupAxe.item_index() == 1 ? 1 : 0);
    const VersionOutcome v = ReadVersionText(state, *port, axis);
    switch (v.kind) {
    // Nothing is shown for a port that did not open.
    case VersionOutcome::Kind::NotOpened:
        break;
    case VersionOutcome::Kind::NotReady:
        show_error(d, DeviceReadyError(axis, *port));
        break;
    case VersionOutcome::Kind::NotFound:
        d.AfficheNomFichier.set_text("Version introuvable");
        break;
    case VersionOutcome::Kind::Text:
        d.AfficheNomFichier.set_text(v.text);
        break;
    }
}

void Button_SauverClick(TSetupTelescope& d) {
    d.SaveDialog1.set_filter("INI|*.INI");
    d.SaveDialog1.set_default_extension("ini");
    if (!d.SaveDialog1.execute()) return;
    try {
        // The port text is an argument, so an unacceptable port raises before SaveParameterFile is
        // called and no file is written.
        SaveParameterFile(d.SaveDialog1.file_name(), std::to_string(d.Return_PortCOM()), ParameterFieldsOf(d));
    } catch (const DriverError& e) {
        show_error(d, e.what());
    }
}

void Button_ChargerClick(TSetupTelescope& d) {
    d.OpenDialog2.set_filter("INI|*.INI");
    d.OpenDialog2.set_default_extension("ini");
    if (!d.OpenDialog2.execute()) return;
    try {
        // A file that fails to load raises before ShowParameterFields runs, so every control keeps
        // its value.
        ShowParameterFields(d, LoadParameterFile(d.OpenDialog2.file_name()));
    } catch (const DriverError& e) {
        show_error(d, e.what());
    }
}

// The handlers hold a reference to `state`, which must therefore outlive the dialog's seams.
// `results` is shared by the evaluate and use_results handlers and lives as long as their copies.
void ConnectParameterButtons(DriverState& state, TSetupTelescope::ControllerButtons& buttons) {
    // The results of the dialog's last evaluation; "&Utiliser" is enabled only after one.
    auto results = std::make_shared<CalculatorResults>();
    buttons.read_parameters = [&state](TSetupTelescope& d) { Button_LireClick(state, d); };
    buttons.write_parameters = [&state](TSetupTelescope& d) { Button_EcrireClick(state, d); };
    buttons.read_version = [&state](TSetupTelescope& d) { ButtonVersionClick(state, d); };
    buttons.save_file = [](TSetupTelescope& d) { Button_SauverClick(d); };
    buttons.load_file = [](TSetupTelescope& d) { Button_ChargerClick(d); };
    // Utiliser is enabled before the evaluation and disabled again if it raises. *results is
    // assigned only on success, so a failed evaluation keeps the previous results but forbids
    // applying them.
    buttons.evaluate = [results](TSetupTelescope& d) {
        d.ButtonUtiliser.set_enabled(true);
        try {
            *results = EvaluateSpeeds(d.EditResolAlpha.text(), d.EditResolDelta.text());
            show_labels(d, EvaluationLabels(*results));
        } catch (const DriverError& e) {
            d.ButtonUtiliser.set_enabled(false);
            show_error(d, e.what());
        }
    };
    // Copies the dialog's fields, lets UseResults overwrite them from the last evaluation, then
    // shows the outcome. Fields that UseResults does not set keep their current text.
    buttons.use_results = [results](TSetupTelescope& d) {
        ParameterFields f = ParameterFieldsOf(d);
        UseResults(*results, f);
        ShowParameterFields(d, f);
    };
    // Shows the labels computed from the current fields and disables Utiliser, so it is enabled
    // again only by the next successful evaluation.
    buttons.show_current = [](TSetupTelescope& d) {
        d.ButtonUtiliser.set_enabled(false);
        try {
            show_labels(d, CurrentLabels(ParameterFieldsOf(d)));
        } catch (const DriverError& e) {
            show_error(d, e.what());
        }
    };
}

}  // namespace vexa::config
