#include "wavrel_converter/conversion/child_process.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/platform/process_tree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <algorithm>

namespace wavrel::converter {

namespace {

// How often a wait looks at the stop request.
constexpr std::chrono::milliseconds STOP_CHECK_PERIOD(200);

// Starting is a fork and an exec; a system that takes longer than this will not run FFmpeg.
constexpr int START_LIMIT_MS = 30000;

} // namespace

void start_child(QProcess& process, const QStringList& arguments, const QString& standard_input) {
    // A group of its own keeps a terminal's Ctrl+C from reaching the child: the program
    // alone decides how a run ends. A child that caught it would end itself and leave a
    // shortened output that looks complete, and the run would count it as an FFmpeg error
    // instead of cutting it off and deleting it.
    platform::start_in_own_group(process, standard_input);
    process.start(arguments.first(), arguments.mid(1));
    if (!process.waitForStarted(START_LIMIT_MS)) {
        end_child(process);
        throw Error(QString("Programm konnte nicht gestartet werden: %1 (%2)")
                        .arg(QDir::toNativeSeparators(arguments.first()), process.errorString()));
    }
}

void end_child(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    platform::end_process_tree(process);
    process.kill();
    // A killed process is gone within moments; only a process stuck in the kernel (a dead
    // network share) outlives this, and the program must not hang on it.
    process.waitForFinished(START_LIMIT_MS);
}

ChildWait wait_for_child(QProcess& process, std::stop_token stop, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    const auto next_step_ms = [&] {
        return int(std::clamp<qint64>(deadline.remainingTime(), 1, STOP_CHECK_PERIOD.count()));
    };
    while (!process.waitForFinished(next_step_ms())) {
        if (process.state() == QProcess::NotRunning) {
            return ChildWait::finished;
        }
        if (stop.stop_requested()) {
            end_child(process);
            return ChildWait::stopped;
        }
        if (deadline.hasExpired()) {
            end_child(process);
            return ChildWait::timed_out;
        }
    }
    return ChildWait::finished;
}

} // namespace wavrel::converter
