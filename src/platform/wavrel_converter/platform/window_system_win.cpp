#include "wavrel_converter/platform/window_system.h"

namespace wavrel::platform {

// Per-monitor DPI awareness (v2) is declared in the executable's manifest, where Windows
// reads it before any code runs; nothing is left to set at run time.
void prepare_window_process() {}

bool window_icon_from_program_folder() {
    return true;
}

bool button_commands_after_release() {
    return false;
}

} // namespace wavrel::platform
