/*
 * Wraps an edit so each change is checked against TypeData, ValMin and ValMax. Texte holds the
 * last accepted text, and a refused entry puts it back. restoring_ keeps that restore from being
 * checked again.
 */
#include "windows/nbre_edit.h"

#include <optional>

#include "base/text.h"

namespace vexa::config {

namespace {

// The integer conversion reports a failure with this value, so the number itself is refused too.
constexpr int64_t kIntegerFailureValue = 542180454;

std::optional<double> integer_value(const std::string& text) {
    const auto v = text::parse_int(text);
    if (!v || *v == kIntegerFailureValue) return std::nullopt;
    return static_cast<double>(*v);
}

// Texts that are on their way to a number: accepted as they are.
bool partial_real(const std::string& text) { return text.empty() || text == "-" || text.back() == '.'; }

}  // namespace

NbreEdit::NbreEdit(ui::Form& owner, std::string name, ui::Rect bounds, ui::Control* parent)
    : edit_(owner.add<ui::Edit>(std::move(name), bounds, parent)) {
    edit_.on_change = [this] { Change(); };
}

// restoring_ brackets set_text so any change it raises skips validation.
void NbreEdit::SetText(const std::string& text) {
    Texte = text;
    restoring_ = true;
    edit_.set_text(text);
    restoring_ = false;
}

// The error box is shown first, then the last accepted Texte is put back.
void NbreEdit::Refuse(const char* message) {
    edit_.form().toolkit().message_box(message, ui::MessageKind::Error, ui::MessageButtons::Ok);
    SetText(Texte);
}

void NbreEdit::Change() {
    // Other TypeData values are stored without any check.
    if (!restoring_ && (TypeData == kInteger || TypeData == kReal)) {
        const std::string text = edit_.text();
        // Real texts such as "", "-" or "12." are kept without parsing or range check.
        if (TypeData == kReal && partial_real(text)) {
            Texte = text;
        } else if (!text.empty()) {
            const std::optional<double> value = TypeData == kInteger ? integer_value(text) : text::parse_double(text);
            if (!value) {
                Refuse("Entrée incorrecte !");
            } else if (*value > ValMax) {
                Refuse("Nombre trop élevé !");
            } else if (*value < ValMin) {
                Refuse("Nombre trop faible !");
            } else {
                Texte = text;
            }
        } else {
            Texte = text;
        }
    }
    // Runs after every change, whether accepted, refused or restoring.
    if (OnChange) OnChange();
}

}  // namespace vexa::config
