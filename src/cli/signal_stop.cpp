#include "signal_stop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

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

} // namespace

SignalStop::SignalStop(std::stop_source source)
    : source_(std::move(source)), signals_(on_stop_signal),
      watcher_([this](std::stop_token own_stop) { watch(own_stop); }) {}

SignalStop::~SignalStop() {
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
        if (platform::outputs_gone()) {
            report_output_lost();
        }
        if (wake.wait_for(lock, own_stop, POLL_INTERVAL, [] { return received_signal != 0; })) {
            source_.request_stop();
            return;
        }
    }
}

void report_output_lost() {
    int none = 0;
    received_signal.compare_exchange_strong(none, OUTPUT_LOST);
}

} // namespace wavrel::cli
