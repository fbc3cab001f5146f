#pragma once

// What asks a command-line run to stop from outside: Ctrl+C (and Ctrl+Break on Windows), a
// request to terminate, the terminal or console window closing, and outputs that nobody
// reads any more.
namespace wavrel::platform {

using StopHandler = void (*)(int);

// Hands Ctrl+C, a request to terminate and the terminal's hang-up to `handler` while it
// lives; a hang-up ignored at start (nohup) stays ignored, as the run is meant to outlive
// the terminal. The handler runs where only a lock-free flag may be set. The previous
// handlers come back when this ends. On Windows the console's Ctrl+C, Ctrl+Break and
// closing of its window arrive the same way; Windows ends the process a few seconds after
// the window closed, which is the time the run has to stop.
class StopSignals {
public:
    explicit StopSignals(StopHandler handler);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    // What was there before, to put back; where the system keeps a stack of handlers, its
    // own is left alone.
    StopHandler previous_interrupt_ = nullptr;
    StopHandler previous_terminate_ = nullptr;
    StopHandler previous_hangup_ = nullptr;
};

// Whether the reader of standard output or error has gone: a pipe whose reading end was
// closed, a terminal that hung up. Found without writing.
bool outputs_gone();

// A write to a closed pipe fails with an error instead of ending the process, for the whole
// life of the process.
void ignore_broken_pipes();

} // namespace wavrel::platform
