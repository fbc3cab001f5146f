#pragma once

#include <csignal>
#include <stop_token>
#include <thread>

namespace wavrel::cli {

// Turns SIGINT (Ctrl+C) and SIGTERM into a stop request on `source` while it lives. The
// handler only sets a flag, which is all a signal handler may safely do; a watcher thread
// looks at the flag and makes the request. The previous handlers come back and the
// watcher is joined when this ends. Make one per process: a signal that came stays
// recorded.
class SignalStop {
public:
    explicit SignalStop(std::stop_source source);
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // Whether one of the two signals has come.
    bool signalled() const;

private:
    void watch(std::stop_token own_stop);

    std::stop_source source_;
    using Handler = void (*)(int);
    Handler previous_interrupt_;
    Handler previous_terminate_;
    std::jthread watcher_; // last: started when everything it uses is ready
};

} // namespace wavrel::cli
