#pragma once

#include "wavrel_converter/platform/stop_signals.h"

#include <stop_token>
#include <thread>

namespace wavrel::cli {

// Turns SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal closed), and standard output or
// error that nobody reads any more (a closed pipe, a hung-up terminal), into a stop request
// on `source` while it lives; a SIGHUP ignored at start (nohup) stays ignored. The handler
// only sets a flag, which is all a signal handler may safely do; a watcher thread looks at
// the flag and at the two outputs and makes the request. The previous handlers come back
// and the watcher is joined when this ends. Make one per process: a stop that came stays
// recorded.
class SignalStop {
public:
    explicit SignalStop(std::stop_source source);
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // Whether one of the signals has come or an output was found closed.
    bool signalled() const;

private:
    void watch(std::stop_token own_stop);

    std::stop_source source_;
    platform::StopSignals signals_; // the handlers come back when it ends
    std::jthread watcher_;          // last: started when everything it uses is ready
};

// Tells the stop that a write to standard output or error failed: nobody reads them any
// more, which stops a run as a closed terminal does. Safe from any thread.
void report_output_lost();

} // namespace wavrel::cli
