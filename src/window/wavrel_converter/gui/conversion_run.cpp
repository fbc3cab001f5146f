/*
 * Runs a batch conversion on a driver thread and turns its callbacks into signals on the owner's
 * thread. start() wraps the batch's callbacks so that their reports pass through deliver(), which
 * drops those of a run that is no longer current. A run ends through its completion or an
 * exception, both of which lead to end_run(), or through stop(), which hands the stored end back
 * instead of signalling it. The driver writes that end and the owner reads it, so end_lock_ guards
 * it.
 */
#include "conversion_run.h"

#include "post.h"

#include <memory>
#include <mutex>
#include <utility>

namespace wavrel::gui {

namespace {

// What the progress reports of one run share across the batch's threads: each index
// counts once, and the overall reports are made in the order of the count.
struct SharedProgress {
    // A constructor rather than an aggregate: make_shared cannot initialise an aggregate
    // with parentheses before Clang 16.
    SharedProgress(int total, converter::Clock clock) : progress(total, std::move(clock)) {}
    std::mutex lock;
    converter::RunProgress progress;
};

} // namespace

ConversionRun::ConversionRun(BatchFunction batch, QObject* parent, converter::Clock clock)
    : QObject(parent), batch_(std::move(batch)), clock_(std::move(clock)) {}

ConversionRun::~ConversionRun() {
    stop();
}

// Both conditions are needed: running_ drops what stop() left in the queue, and the number drops
// it even after a new start(). A report of run 1 that arrives during run 2 fails on 1 == 2
// although running_ is true again.
void ConversionRun::deliver(int run, std::function<void()> emit_signal) {
    post_if(
        this, [this, run] { return run == run_number_ && running_; }, std::move(emit_signal));
}

void ConversionRun::start(const converter::BatchRequest& request) {
    if (running_) {
        return;
    }
    if (driver_.joinable()) {
        driver_.join(); // the last run's driver has reported its end and is returning
    }
    const int run = ++run_number_;
    running_ = true;
    const int total = int(request.entries.size());
    auto shared = std::make_shared<SharedProgress>(total, clock_);

    const converter::DurationsCallback on_durations = [shared](const QList<double>& seconds) {
        std::scoped_lock lock(shared->lock);
        shared->progress.set_durations(seconds);
    };
    const converter::ProgressCallback on_progress =
        [this, run, shared](int index, int percent, const QString&,
                            std::optional<converter::Outcome> ended) {
            if (ended && *ended != converter::Outcome::ok) {
                deliver(run, [this, index, outcome = *ended] { emit file_ended(index, outcome); });
            } else {
                deliver(run, [this, index, percent] { emit file_progress(index, percent); });
            }
            // Held until the overall report is posted too: otherwise two threads could count in
            // one order and post in the other, and the total would step back.
            std::scoped_lock lock(shared->lock);
            converter::RunProgress& progress = shared->progress;
            if (progress.report(index, percent)) {
                deliver(run, [this, finished = progress.finished_count(), total = progress.total(),
                              fraction = progress.fraction(), time_left = progress.time_left()] {
                    emit total_progress(finished, total, fraction, time_left);
                });
            }
        };
    const converter::CompletionCallback on_done =
        [this, run, export_folder = request.export_dir](
            const QStringList& succeeded, const QList<converter::FailedFile>& failed_files,
            const QList<converter::FileNote>& notes) {
            {
                // Stored before it is posted, so stop() can still return the end when the posted
                // report is dropped.
                std::scoped_lock lock(end_lock_);
                end_ = RunEnd{succeeded, failed_files, notes, export_folder};
            }
            deliver(run, [this, succeeded, failed_files, notes, export_folder] {
                // Before the signal, so a slot of finished can already call start() for the next
                // batch.
                end_run();
                emit finished(succeeded, failed_files, notes, export_folder);
            });
        };

    emit started(total);
    driver_ = std::jthread(
        [this, run, request, on_durations, on_progress, on_done](std::stop_token stop) {
            // An exception leaving the thread function would terminate the program; here it
            // becomes the failed signal.
            try {
                batch_(request, on_progress, on_done, stop, on_durations);
            } catch (const std::exception& error) {
                const QString message = QString::fromUtf8(error.what());
                deliver(run, [this, message] {
                    end_run();
                    emit failed(message);
                });
            }
        });
}

void ConversionRun::end_run() {
    running_ = false;
    if (driver_.joinable()) {
        driver_.join(); // it has posted its last report and is returning
    }
    // Locked after the join, since the driver takes the same lock in its completion. Without the
    // reset, stopping the next run before its completion would return this run's end.
    std::scoped_lock lock(end_lock_);
    end_.reset();
}

void ConversionRun::cancel() {
    // running_ stays true, so the remaining reports and finished still get through.
    if (running_) {
        driver_.request_stop();
    }
}

std::optional<RunEnd> ConversionRun::stop() {
    const bool was_running = std::exchange(running_, false);
    driver_.request_stop();
    if (driver_.joinable()) {
        driver_.join();
    }
    // The completion may still arrive during the join above, so the end is taken only now.
    std::scoped_lock lock(end_lock_);
    std::optional<RunEnd> ended = std::exchange(end_, std::nullopt);
    return was_running ? ended : std::nullopt;
}

} // namespace wavrel::gui
