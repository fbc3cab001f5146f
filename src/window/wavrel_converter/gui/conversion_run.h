#pragma once

#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/run/run_progress.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace wavrel::gui {

// How a run converts its batch: the engine's batch conversion, or a scripted stand-in in
// tests. Called on the run's driver thread; blocks until the batch has ended.
using BatchFunction = std::function<void(
    const converter::BatchRequest&, const converter::ProgressCallback&,
    const converter::CompletionCallback&, std::stop_token, const converter::DurationsCallback&)>;

// How a run ended: the names written, the entries not converted (failed or cancelled) and the
// notes on files written, in the order the files finished, and where they went.
struct RunEnd {
    QStringList succeeded;
    QList<converter::FailedFile> not_converted;
    QList<converter::FileNote> notes;
    QString export_folder;
};

// One batch at a time on a driver thread of its own. Every report arrives as a signal on
// the thread that owns the run, in the order the batch made it. Its owner calls stop() at
// shutdown; the destructor does too. The clock measures the time left; tests script it.
class ConversionRun : public QObject {
    Q_OBJECT

public:
    explicit ConversionRun(BatchFunction batch = converter::run_batch_conversion,
                           QObject* parent = nullptr,
                           converter::Clock clock = converter::steady_seconds);
    ~ConversionRun() override;

    // From start() until finished or failed has been emitted.
    bool is_running() const { return running_; }

    // Converts the request's entries: started, then file_progress, file_ended and
    // total_progress any number of times, then finished or failed. Does nothing while a run is
    // going on.
    void start(const converter::BatchRequest& request);
    // Cuts the run short without waiting: no further file starts, running ffmpeg processes
    // end, and the run ends with finished, which holds the entries cut off or never started
    // as cancelled. Does nothing when no run is going on.
    void cancel();
    // Cuts the run short and waits for its driver: no further file starts, running ffmpeg
    // processes end. No signal of that run follows; what the run ended with is the answer
    // instead (nothing when no run was going on), so that the files it finished are still
    // recorded. For shutdown.
    std::optional<RunEnd> stop();

signals:
    void started(int total);
    // A file's progress; its final report of 100 when it was converted.
    void file_progress(int index, int percent);
    // A file that failed or was cut short, the moment the batch reports it, instead of its
    // final file_progress.
    void file_ended(int index, wavrel::converter::Outcome outcome);
    // After every report that moves the run on. `finished` counts each entry once, at its
    // first report of 100; `fraction` is the share of the run's audio converted, from 0 to
    // 1; `time_left` is the estimate ("noch etwa 4 min"), empty while too little is known.
    void total_progress(int finished, int total, double fraction, const QString& time_left);
    // The names written, the entries not converted (failed or cancelled) and the notes on
    // files written, in the order the files finished.
    void finished(const QStringList& succeeded, const QList<wavrel::converter::FailedFile>& failed,
                  const QList<wavrel::converter::FileNote>& notes, const QString& export_folder);
    // The batch ended without its completion (FFmpeg gone since start-up, a cover that
    // cannot be read): `message` says why, in German.
    void failed(const QString& message);

private:
    // Emits through `emit_signal` on the owner's thread while run `run` is the current one.
    void deliver(int run, std::function<void()> emit_signal);
    void end_run();

    BatchFunction batch_;
    converter::Clock clock_;
    bool running_ = false;
    // Counts the runs; a report of an earlier run, still queued after its stop, is dropped.
    int run_number_ = 0;
    // The end the batch reported, from its driver thread, until it is delivered or taken by
    // stop().
    std::mutex end_lock_;
    std::optional<RunEnd> end_;
    std::jthread driver_;
};

} // namespace wavrel::gui
