/*
 * Runs the firmware-upload scenario: a scripted person works through the configuration panel that
 * Init_telescope_Panel_DLL opens. The script turns to the upload page, picks the device, answers
 * the file dialog, presses programming, waits and reads the results. After the call and a 300 ms
 * pump, the person's notes are checked for the file name and the returned button. They must also
 * show either a full progress bar with the success text, or an "Information" box carrying the
 * refusal text. In both cases the registry must then hold the chosen file.
 */
#include "firmware_scenario.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "guarded_call.h"
#include "message_loop.h"
#include "options.h"
#include "person.h"
#include "utf8.h"

namespace host {

namespace {

// Tab index of the page the person turns to first.
constexpr int kFirmwarePage = 4;
// The upload of a file of several hundred records takes seconds; a stuck one ends the wait.
constexpr int kUploadLimitMs = 120000;
constexpr int kFileDialogLimitMs = 20000;

// Reads FirmwareFile under HKCU\Software\VEXAII. RegGetValueW takes the size in bytes, so the
// 1024-character buffer is 2048 bytes. A missing value gives "(absent)", which fails the final
// comparison with the chosen file.
std::string stored_firmware_file() {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\VEXAII", L"FirmwareFile", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return "(absent)";
    return utf8(std::wstring_view(value));
}

bool saw(const std::vector<std::string>& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
}

// A message box (with that caption, when one is given) whose text holds `part`.
bool saw_box(const std::vector<std::string>& events, const std::string& caption = {}, const std::string& part = {}) {
    // Every box note starts with "boîte de message". With a caption, it must go on with « caption
    // » and a colon, and part is searched only after that start. An empty caption and part match
    // any box.
    const std::string start = "boîte de message" + (caption.empty() ? std::string() : " « " + caption + " » : ");
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) {
        return e.rfind(start, 0) == 0 && e.find(part, start.size()) != std::string::npos;
    });
}

}  // namespace

int firmware_upload(DriverLibrary& d, const std::vector<std::string>& args, Transcript& out) {
    using Action = DialogAction;
    const Options o{args};
    const std::string file = o.value("--file", "");
    const std::string expect = o.value("--expect", "flashed");
    // std::stoi throws on a non-numeric --pause-ms; main catches it and exits with 3.
    const int pause_ms = std::stoi(o.value("--pause-ms", "0"));
    PersonScript script;
    script.pause_ms = pause_ms;
    script.box_picture = o.value("--box-picture", "");
    // The actions run in order inside the panel. Await on AfficheNomFichier waits up to 20 s for
    // the file name, Await on ButtonProgrammer waits up to 120 s for the button to be usable
    // again, and Button1 ends the sequence.
    script.config_actions = {
        {Action::Kind::Page, {}, {}, kFirmwarePage},
        {Action::Kind::Pick, L"RadioGroupAxe", wide(o.value("--device", "Alpha")), 0},
        {Action::Kind::Click, L"ButtonOurvrir", {}, 0},
        {Action::Kind::Await, L"AfficheNomFichier", wide(file), kFileDialogLimitMs},
        {Action::Kind::Click, L"ButtonProgrammer", {}, 0},
        {Action::Kind::Wait, {}, {}, pause_ms},
        {Action::Kind::Await, L"ButtonProgrammer", {}, kUploadLimitMs},
        {Action::Kind::Read, L"ProgressBarProgrammer", {}, 0},
        {Action::Kind::Read, L"InfoProgramme", {}, 0},
        {Action::Kind::Click, L"Button1", {}, 0},
    };
    Person person(script);
    // Set before the panel opens, so the dialog opened by ButtonOurvrir is answered with this
    // path.
    person.answer_next_file_dialog(wide(file));
    const auto failure = guarded([&] { d.Init_telescope_Panel_DLL(0, 0, 0); });
    run_message_loop_for(300);
    const std::vector<std::string> events = person.take_events();
    for (const auto& e : events) out.line("  [personne] " + e);
    out.check(!failure, "Init_telescope_Panel_DLL sans erreur");
    out.check(saw(events, "AfficheNomFichier affiche « " + file + " »"), "le fichier choisi est affiché");
    out.check(saw(events, "ButtonProgrammer actif"), "les boutons reviennent après la programmation");
    // Any --expect other than "flashed" runs the refusal checks. These need a non-empty --message
    // found in an "Information" box.
    if (expect == "flashed") {
        out.check(saw(events, "lecture de ProgressBarProgrammer : 100"), "barre de progression à 100");
        out.check(saw(events, "lecture de InfoProgramme : « Programmation réussie et terminée ! »"),
                  "« Programmation réussie et terminée ! » affiché");
        out.check(!saw_box(events), "aucune boîte de message");
    } else {
        const std::string message = o.value("--message", "");
        out.check(!message.empty() && saw_box(events, "Information", message),
                  "message du fichier refusé : " + message);
        out.check(saw(events, "lecture de ProgressBarProgrammer : 0"), "barre de progression à 0");
        out.check(saw(events, "lecture de InfoProgramme : «  »"), "rien dans le panneau d'information");
    }
    const std::string stored = stored_firmware_file();
    out.check(stored == file, "FirmwareFile enregistré par OK : " + stored);
    // failures() counts every failed check recorded in out, not only those of this function.
    return out.failures() == 0 ? 0 : 1;
}

}  // namespace host
