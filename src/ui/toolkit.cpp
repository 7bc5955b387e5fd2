/*
 * Turns a message request into what a box shows: its own caption or a French word chosen by its
 * kind, and the buttons it offers in display order.
 */
#include "ui/toolkit.h"

namespace vexa::ui {

std::string message_caption(const MessageRequest& request) {
    if (!request.caption.empty()) return request.caption;
    switch (request.kind) {
    case MessageKind::Information:
        return "Information";
    case MessageKind::Warning:
        return "Avertissement";
    case MessageKind::Error:
        return "Erreur";
    case MessageKind::Confirmation:
        return "Confirmation";
    }
    // Reached only for a kind outside the enumeration; the caption is then empty.
    return {};
}

std::vector<ModalResult> message_answers(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return {ModalResult::Ok};
    case MessageButtons::OkCancel:
        return {ModalResult::Ok, ModalResult::Cancel};
    case MessageButtons::YesNo:
        return {ModalResult::Yes, ModalResult::No};
    case MessageButtons::YesNoCancel:
        return {ModalResult::Yes, ModalResult::No, ModalResult::Cancel};
    }
    // A buttons value outside the enumeration offers a lone Ok.
    return {ModalResult::Ok};
}

}  // namespace vexa::ui
