#include "wavrel_converter/platform/window_system.h"

#include <windows.h>

namespace wavrel::platform {

// Per-monitor awareness where shcore offers it, else the older system-wide call. Both are
// looked up at run time, so an old Windows is no error.
void prepare_window_process() {
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (auto set =
                reinterpret_cast<SetAwareness>(GetProcAddress(shcore, "SetProcessDpiAwareness"))) {
            set(2);
            return;
        }
    }
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
        using SetAware = BOOL(WINAPI*)();
        if (auto set = reinterpret_cast<SetAware>(GetProcAddress(user32, "SetProcessDPIAware"))) {
            set();
        }
    }
}

bool window_icon_from_program_folder() {
    return true;
}

bool button_commands_after_release() {
    return false;
}

} // namespace wavrel::platform
