#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/gui/conversion_run.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

using namespace wavrel;
using converter::BatchRequest;
using converter::CompletionCallback;
using converter::DurationsCallback;
using converter::FailedFile;
using converter::Outcome;
using converter::ProgressCallback;
using gui::ConversionRun;

namespace {

// Every signal of a run as one line each, in the order they arrived.
struct Recorder {
    QStringList lines;

    explicit Recorder(ConversionRun& run) {
        QObject::connect(&run, &ConversionRun::started,
                         [this](int total) { lines << QString("started %1").arg(total); });
        QObject::connect(&run, &ConversionRun::file_progress, [this](int index, int percent) {
            lines << QString("row %1 %2").arg(index).arg(percent);
        });
        QObject::connect(&run, &ConversionRun::file_ended, [this](int index, Outcome outcome) {
            lines << QString("ended %1 %2")
                         .arg(index)
                         .arg(outcome == Outcome::cancelled ? "cancelled" : "failed");
        });
        QObject::connect(&run, &ConversionRun::total_progress,
                         [this](int finished, int total, double fraction, const QString& left) {
                             lines << QString("total %1/%2 %3% %4")
                                          .arg(finished)
                                          .arg(total)
                                          .arg(fraction * 100, 0, 'f', 2)
                                          .arg(left)
                                          .trimmed();
                         });
        QObject::connect(
            &run, &ConversionRun::finished,
            [this](const QStringList& succeeded, const QList<FailedFile>& failed,
                   const QList<converter::FileNote>&, const QString& export_folder) {
                QStringList failures;
                for (const FailedFile& failure : failed) {
                    failures << QString("%1 %2%3")
                                    .arg(failure.index)
                                    .arg(failure.name,
                                         failure.outcome == Outcome::cancelled ? " cancelled" : "");
                }
                lines << QString("finished %1 | %2 | %3")
                             .arg(succeeded.join(','), failures.join(','), export_folder);
            });
        QObject::connect(&run, &ConversionRun::failed,
                         [this](const QString& message) { lines << "failed: " + message; });
    }
};

BatchRequest request_of(int count) {
    BatchRequest request{.export_dir = "/export"};
    for (int i = 0; i < count; ++i) {
        request.entries.append({QString("/aufnahmen/%1.wav").arg(i), QString()});
    }
    return request;
}

} // namespace

class TestConversionController : public QObject {
    Q_OBJECT

private slots:
    // Reports arrive in the order the batch made them; each entry counts once towards the
    // overall progress, even when its final report comes twice.
    void reports_arrive_in_order() {
        ConversionRun run([](const BatchRequest&, const ProgressCallback& progress,
                             const CompletionCallback& done, std::stop_token,
                             const DurationsCallback&) {
            progress(0, 50, "0", std::nullopt);
            progress(1, 100, "1.mp3", converter::Outcome::ok);
            progress(0, 100, "0.mp3", converter::Outcome::ok);
            progress(0, 100, "0.mp3", converter::Outcome::ok);
            done({"1.mp3", "0.mp3"}, {{"2.wav", "Fehler", 2}}, {});
        });
        Recorder recorder(run);
        run.start(request_of(3));
        QVERIFY(run.is_running());
        QTRY_VERIFY(!run.is_running());
        QCOMPARE(recorder.lines,
                 (QStringList{"started 3", "row 0 50", "total 0/3 16.67%", "row 1 100",
                              "total 1/3 50.00%", "row 0 100", "total 2/3 66.67%", "row 0 100",
                              "finished 1.mp3,0.mp3 | 2 2.wav | /export"}));
    }

    // Final reports from several worker threads at once still count up one by one.
    void overall_progress_counts_up_from_many_threads() {
        constexpr int COUNT = 200;
        ConversionRun run([](const BatchRequest& request, const ProgressCallback& progress,
                             const CompletionCallback& done, std::stop_token,
                             const DurationsCallback&) {
            std::vector<std::jthread> workers;
            for (int worker = 0; worker < 4; ++worker) {
                workers.emplace_back([&, worker] {
                    for (int index = worker; index < request.entries.size(); index += 4) {
                        progress(index, 100, QString(), converter::Outcome::ok);
                    }
                });
            }
            workers.clear();
            done({}, {}, {});
        });
        QList<int> counts;
        connect(&run, &ConversionRun::total_progress, this, [&](int finished, int total) {
            QCOMPARE(total, COUNT);
            counts << finished;
        });
        run.start(request_of(COUNT));
        QTRY_VERIFY(!run.is_running());
        QList<int> expected;
        for (int i = 1; i <= COUNT; ++i) {
            expected << i;
        }
        QCOMPARE(counts, expected);
    }

    // The overall progress follows the seconds of audio: a sermon of 300 s and three songs of
    // 60 s. The time left appears once a few seconds have passed and a share of the audio is
    // done, measured from the durations' report, and goes once nothing is left.
    void overall_progress_follows_the_audio() {
        std::atomic<double> now = 100.0; // the clock at the run's start
        ConversionRun run(
            [&](const BatchRequest&, const ProgressCallback& progress,
                const CompletionCallback& done, std::stop_token,
                const DurationsCallback& durations) {
                now = 1000.0; // reading the durations took a while
                durations({300.0, 60.0, 60.0, 60.0});
                now = 1002.0;
                progress(0, 10, "Predigt", std::nullopt);
                now = 1010.0;
                progress(0, 50, "Predigt", std::nullopt);
                now = 1012.0;
                for (int song = 1; song <= 3; ++song) {
                    progress(song, 100, QString("Lied %1.mp3").arg(song), converter::Outcome::ok);
                }
                now = 1030.0;
                progress(0, 100, "Predigt", converter::Outcome::ok);
                progress(0, 100, "Predigt.mp3", converter::Outcome::ok);
                done({}, {}, {});
            },
            nullptr, [&] { return now.load(); });
        Recorder recorder(run);
        run.start(request_of(4));
        QTRY_VERIFY(!run.is_running());
        QCOMPARE(recorder.lines.filter(QRegularExpression("^total ")),
                 (QStringList{
                     "total 0/4 6.25%",                 // 2 s in: too early to tell
                     "total 0/4 31.25% noch etwa 20 s", // 330 s left at 15 s a second
                     "total 1/4 43.75% noch etwa 15 s", "total 2/4 56.25% noch etwa 10 s",
                     "total 3/4 68.75% noch etwa 5 s", // 150 s left at 27.5 s a second
                     "total 4/4 100.00%",              // nothing left
                 }));
    }

    // A batch that throws ends the run with its message instead of a summary.
    void failure_ends_the_run() {
        ConversionRun run([](const BatchRequest&, const ProgressCallback&,
                             const CompletionCallback&, std::stop_token, const DurationsCallback&) {
            throw Error("FFmpeg wurde nicht gefunden.");
        });
        Recorder recorder(run);
        run.start(request_of(1));
        QTRY_VERIFY(!run.is_running());
        QCOMPARE(recorder.lines,
                 (QStringList{"started 1", "failed: FFmpeg wurde nicht gefunden."}));
    }

    // cancel() cuts the batch short without silencing it: the run ends with the batch's
    // completion, which names the entries cut off as cancelled. Without a run it does nothing.
    void cancel_ends_the_run_with_its_report() {
        QSemaphore reported;
        ConversionRun run([&](const BatchRequest&, const ProgressCallback& progress,
                              const CompletionCallback& done, std::stop_token stop,
                              const DurationsCallback&) {
            progress(0, 100, "0.mp3", converter::Outcome::ok);
            progress(1, 10, "1", std::nullopt);
            reported.release();
            test::wait_until_stopped(stop);
            progress(1, 100, "1.wav", converter::Outcome::cancelled);
            done({"0.mp3"}, {{"1.wav", "Konvertierung abgebrochen: 1.wav", 1, Outcome::cancelled}},
                 {});
        });
        Recorder recorder(run);
        run.cancel();
        run.start(request_of(2));
        QVERIFY(reported.tryAcquire(1, 10000));
        run.cancel();
        QTRY_VERIFY(!run.is_running());
        QCOMPARE(recorder.lines,
                 (QStringList{"started 2", "row 0 100", "total 1/2 50.00%", "row 1 10",
                              "total 1/2 55.00%", "ended 1 cancelled", "total 2/2 100.00%",
                              "finished 0.mp3 | 1 1.wav cancelled | /export"}));
    }

    // stop() cuts the batch short and waits for it; nothing of that run arrives afterwards,
    // not even reports already queued. A second start meanwhile is ignored; after the stop
    // the next run works as usual.
    void stop_silences_the_run() {
        QSemaphore reported;
        bool first = true;
        ConversionRun run([&](const BatchRequest&, const ProgressCallback& progress,
                              const CompletionCallback& done, std::stop_token stop,
                              const DurationsCallback&) {
            if (!first) {
                done({"0.mp3"}, {}, {});
                return;
            }
            progress(0, 10, "0", std::nullopt);
            reported.release();
            test::wait_until_stopped(stop);
            progress(0, 100, "0.wav", converter::Outcome::failed);
            done({}, {{"0.wav", "Abgebrochen", 0}}, {});
        });
        Recorder recorder(run);
        run.start(request_of(1));
        QVERIFY(reported.tryAcquire(1, 10000));
        run.start(request_of(5));
        run.stop();
        QVERIFY(!run.is_running());
        QTest::qWait(100);
        QCOMPARE(recorder.lines, QStringList{"started 1"});

        first = false;
        run.start(request_of(1));
        QTRY_VERIFY(!run.is_running());
        QCOMPARE(recorder.lines,
                 (QStringList{"started 1", "started 1", "finished 0.mp3 |  | /export"}));
    }
};

QTEST_MAIN(TestConversionController)
#include "test_conversion_controller.moc"
