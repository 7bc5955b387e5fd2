/*
 * Turns a bar-separated filter string into description and pattern pairs, then runs the toolkit's
 * file dialog with the current file name proposed, keeping the answer only when one comes back.
 */
#include "ui/file_dialog.h"

namespace vexa::ui {

void FileDialog::set_filter(const std::string& pairs) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = pairs.find('|', start);
        parts.push_back(pairs.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    request_.filters.clear();
    // A last part without its pattern is dropped: "HEX|*.HEX|Tous" gives one filter, and "" gives
    // none.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) request_.filters.push_back({parts[i], parts[i + 1]});
}

bool FileDialog::execute() {
    // A copy is used so the proposed name never stays in request_; on cancel file_name_ keeps its
    // old value.
    FileRequest request = request_;
    request.initial_file = file_name_;
    auto chosen = toolkit_.file_dialog(request);
    if (!chosen) return false;
    file_name_ = std::move(*chosen);
    return true;
}

}  // namespace vexa::ui
