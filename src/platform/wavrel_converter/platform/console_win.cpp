#include "wavrel_converter/platform/console.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace wavrel::platform {

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    // The program writes UTF-8 with plain line ends itself; text mode would add carriage
    // returns that a script reading the JSON or the messages does not expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool stderr_can_redraw() {
    // Windows 10 and later understand the escape sequences once they are switched on.
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return _isatty(_fileno(stderr)) && GetConsoleMode(console, &mode) &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::optional<int> stderr_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return std::nullopt;
}

} // namespace wavrel::platform
