/*
 * Installs one handler for three signals and puts the earlier ones back on destruction, and polls
 * the standard outputs for a vanished reader.
 */
#include "wavrel_converter/platform/stop_signals.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace wavrel::platform {

namespace {

StopHandler catch_hangup(StopHandler handler) {
    struct sigaction current {};
    // With a null new action sigaction only reads the current one. Returning SIG_IGN makes the
    // destructor restore just that.
    if (::sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        return SIG_IGN;
    }
    return std::signal(SIGHUP, handler);
}

} // namespace

StopSignals::StopSignals(StopHandler handler)
    : previous_interrupt_(std::signal(SIGINT, handler)),
      previous_terminate_(std::signal(SIGTERM, handler)), previous_hangup_(catch_hangup(handler)) {}

StopSignals::~StopSignals() {
    std::signal(SIGINT, previous_interrupt_);
    std::signal(SIGTERM, previous_terminate_);
    std::signal(SIGHUP, previous_hangup_);
}

bool outputs_gone() {
    // A pipe whose reading end was closed reports an error, a closed terminal a hang-up.
    pollfd outputs[] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    // The timeout of 0 makes this a glance without waiting; POLLERR and POLLHUP are reported even
    // though no events are requested.
    if (::poll(outputs, 2, 0) <= 0) {
        return false;
    }
    for (const pollfd& output : outputs) {
        if (output.revents & (POLLERR | POLLHUP)) {
            return true;
        }
    }
    return false;
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace wavrel::platform
