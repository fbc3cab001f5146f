#include "wavrel_converter/platform/stop_signals.h"

#error                                                                                             \
    "StopSignals, outputs_gone: not written for Windows yet (Ctrl+C, Ctrl+Break and the console window closing through SetConsoleCtrlHandler; a closed output pipe)"
