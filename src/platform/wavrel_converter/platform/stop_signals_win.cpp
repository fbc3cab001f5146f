#include "wavrel_converter/platform/stop_signals.h"

#include <atomic>
#include <csignal>
#include <windows.h>

namespace wavrel::platform {

namespace {

std::atomic<StopHandler> current_handler = nullptr;

// Runs on a thread of its own that Windows starts for each event.
BOOL WINAPI on_console_event(DWORD event) {
    const StopHandler handler = current_handler.load();
    if (!handler) {
        return FALSE;
    }
    switch (event) {
    case CTRL_C_EVENT:
        handler(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        handler(SIGBREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        handler(SIGTERM);
        // Windows ends the process as soon as this returns: waiting here gives the run its
        // few seconds to end its children and delete their partial outputs, after which the
        // program exits by itself.
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

StopSignals::StopSignals(StopHandler handler) {
    current_handler.store(handler);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    current_handler.store(nullptr);
}

bool outputs_gone() {
    // A pipe whose reader has gone refuses even an empty write, which writes nothing.
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE output = GetStdHandle(which);
        if (output == INVALID_HANDLE_VALUE || !output || GetFileType(output) != FILE_TYPE_PIPE) {
            continue;
        }
        DWORD written = 0;
        if (!WriteFile(output, "", 0, &written, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
                return true;
            }
        }
    }
    return false;
}

// Windows has no signal for a closed pipe: such a write fails with an error anyway.
void ignore_broken_pipes() {}

} // namespace wavrel::platform
