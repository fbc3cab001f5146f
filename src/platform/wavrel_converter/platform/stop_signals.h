#pragma once

// What asks a command-line run to stop from outside: Ctrl+C, a request to terminate, the
// terminal closing, and outputs that nobody reads any more.
namespace wavrel::platform {

using StopHandler = void (*)(int);

// Hands Ctrl+C, a request to terminate and the terminal's hang-up to `handler` while it
// lives; a hang-up ignored at start (nohup) stays ignored, as the run is meant to outlive
// the terminal. The handler runs where only a lock-free flag may be set. The previous
// handlers come back when this ends.
class StopSignals {
public:
    explicit StopSignals(StopHandler handler);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    StopHandler previous_interrupt_;
    StopHandler previous_terminate_;
    StopHandler previous_hangup_;
};

// Whether the reader of standard output or error has gone: a pipe whose reading end was
// closed, a terminal that hung up. Found without writing.
bool outputs_gone();

// A write to a closed pipe fails with an error instead of ending the process, for the whole
// life of the process.
void ignore_broken_pipes();

} // namespace wavrel::platform
