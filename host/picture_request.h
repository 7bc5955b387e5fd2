// Pictures of the windows for the user guide: the host says when a window shows what the guide
// needs (a page of the configuration dialog, a page of the console, a flip question) and the
// screen photographer of scripts/render-windows.sh takes it then, under a stable name.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace host {

// When the environment variable VEXA_HOST_PICTURES names a folder, writes NAME.request there
// holding the caption of `window` (UTF-8) and waits until the photographer has removed it, at
// most 20 s, calling `wait_step` meanwhile (it must keep the windows of its thread alive).
// Without the variable, returns at once.
void request_picture(const std::string& name, HWND window, const std::function<void()>& wait_step);

}  // namespace host
