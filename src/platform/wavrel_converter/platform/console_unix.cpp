/*
 * Answers for standard error through isatty and the TIOCGWINSZ ioctl; output needs no switching
 * here, so use_utf8_console does nothing.
 */
#include "wavrel_converter/platform/console.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wavrel::platform {

void use_utf8_console() {}

bool stderr_can_redraw() {
    return isatty(fileno(stderr));
}

std::optional<int> stderr_columns() {
    winsize size{};
    // A terminal that does not know its size may report 0 columns, which counts as no answer.
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return std::nullopt;
}

} // namespace wavrel::platform
