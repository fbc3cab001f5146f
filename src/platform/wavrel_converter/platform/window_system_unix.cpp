/*
 * Holds the window conventions as compile-time answers: macOS differs from the other Unix systems
 * in both, and neither needs preparation.
 */
#include "wavrel_converter/platform/window_system.h"

#include <QtGlobal>

namespace wavrel::platform {

void prepare_window_process() {}

bool window_icon_from_program_folder() {
#ifdef Q_OS_MACOS
    return false;
#else
    return true;
#endif
}

bool button_commands_after_release() {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

} // namespace wavrel::platform
