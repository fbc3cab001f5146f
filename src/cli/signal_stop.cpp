#include "signal_stop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <poll.h>
#include <unistd.h>
#endif

namespace wavrel::cli {

namespace {

// How often the watcher looks at the flag and the outputs; a stop never waits longer.
constexpr std::chrono::milliseconds POLL_INTERVAL(50);

// Not a signal number: the stop came from an output that nobody reads.
constexpr int OUTPUT_LOST = -1;

std::atomic<int> received_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// C linkage for the C library, and static: it is used in this file only.
extern "C" {
static void on_stop_signal(int number) {
    received_signal.store(number);
    // Some C libraries reset the handler before calling it; a second Ctrl+C must not end the
    // program before its ffmpeg children are stopped.
    std::signal(number, on_stop_signal);
}
}

// Whether the reader of standard output or error has gone: a pipe whose reading end was
// closed reports an error, a terminal that was closed a hang-up. Found without writing, so
// a run that prints nothing for minutes still stops at once.
bool outputs_gone() {
#ifdef Q_OS_WIN
    return false;
#else
    pollfd outputs[] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (::poll(outputs, 2, 0) <= 0) {
        return false;
    }
    for (const pollfd& output : outputs) {
        if (output.revents & (POLLERR | POLLHUP)) {
            return true;
        }
    }
    return false;
#endif
}

#ifdef SIGHUP
// Under nohup the hang-up stays ignored: the run is meant to outlive the terminal.
void (*catch_hangup())(int) {
    struct sigaction current {};
    if (::sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        return SIG_IGN;
    }
    return std::signal(SIGHUP, on_stop_signal);
}
#endif

} // namespace

SignalStop::SignalStop(std::stop_source source)
    : source_(std::move(source)), previous_interrupt_(std::signal(SIGINT, on_stop_signal)),
      previous_terminate_(std::signal(SIGTERM, on_stop_signal)),
#ifdef SIGHUP
      previous_hangup_(catch_hangup()),
#else
      previous_hangup_(nullptr),
#endif
      watcher_([this](std::stop_token own_stop) { watch(own_stop); }) {
}

SignalStop::~SignalStop() {
    std::signal(SIGINT, previous_interrupt_);
    std::signal(SIGTERM, previous_terminate_);
#ifdef SIGHUP
    std::signal(SIGHUP, previous_hangup_);
#endif
    // The watcher's own stop token wakes it at once; the jthread then joins it.
    watcher_.request_stop();
}

bool SignalStop::signalled() const {
    return received_signal.load() != 0;
}

void SignalStop::watch(std::stop_token own_stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!own_stop.stop_requested()) {
        if (outputs_gone()) {
            report_output_lost();
        }
        if (wake.wait_for(lock, own_stop, POLL_INTERVAL, [] { return received_signal != 0; })) {
            source_.request_stop();
            return;
        }
    }
}

void ignore_broken_pipes() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void report_output_lost() {
    int none = 0;
    received_signal.compare_exchange_strong(none, OUTPUT_LOST);
}

} // namespace wavrel::cli
