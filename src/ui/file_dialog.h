// An open or save dialog that keeps its settings and the last chosen file between runs.
#pragma once
#include <string>

#include "ui/toolkit.h"

namespace vexa::ui {

class FileDialog {
public:
    FileDialog(Toolkit& toolkit, FileDialogKind kind) : toolkit_(toolkit) { request_.kind = kind; }

    void set_title(std::string title) { request_.title = std::move(title); }
    // Filters as "description|pattern" pairs, e.g. "INI|*.INI" or "HEX|*.HEX|Tous|*.*".
    void set_filter(const std::string& pairs);
    void set_default_extension(std::string ext) { request_.default_extension = std::move(ext); }
    void set_read_only(bool on) { request_.read_only = on; }
    const FileRequest& request() const { return request_; }

    // The chosen file (UTF-8); preset before `execute` to propose a name.
    const std::string& file_name() const { return file_name_; }
    void set_file_name(std::string name) { file_name_ = std::move(name); }

    // Runs the dialog; true when the user chose a file, which `file_name` then holds.
    bool execute();

private:
    Toolkit& toolkit_;
    FileRequest request_;
    std::string file_name_;
};

}  // namespace vexa::ui
