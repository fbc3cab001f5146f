/*
 * Runs the update flow against a scripted server and checks which signals reach its owner. A test
 * puts an answer into a FakeServer, or replaces one function of its service, builds an UpdateFlow
 * on that service and lets a Recorder turn the signals into text lines. The answers arrive
 * asynchronously, so the tests that expect signals poll for them, while the stop tests wait a
 * moment to show that nothing arrives. The counters of the FakeServer tell whether the flow asked
 * the server exactly once.
 */
#include "scripted_updates.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/gui/update_flow.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace wavrel;
using gui::UpdateFlow;
using gui::UpdateService;
using test::FakeServer;
using test::Report;

// QFETCH and addColumn carry values through QVariant, which needs the type declared; without this
// the "release" column would not compile.
Q_DECLARE_METATYPE(std::optional<wavrel::Json>)

namespace {

const Json RELEASE = {{"tag_name", "v2.1.0"}, {"assets", Json::array()}};

// Every signal of a flow as one line each, in the order they arrived.
struct Recorder {
    // Signals are told apart by their wording alone, so every kind needs a text of its own.
    QStringList lines;

    // The connections name no context object, so each lambda runs directly in the thread that
    // emits. They hold `this`, so a recorder must stay where it was built while its flow can still
    // signal.
    explicit Recorder(UpdateFlow& flow) {
        QObject::connect(&flow, &UpdateFlow::up_to_date, [this] { lines << "up to date"; });
        QObject::connect(&flow, &UpdateFlow::release_found, [this](const Json& release) {
            lines << "release " + json_text(release, "tag_name", QString());
        });
        QObject::connect(&flow, &UpdateFlow::check_failed,
                         [this](const QString& reason) { lines << "failed: " + reason; });
        QObject::connect(&flow, &UpdateFlow::install_progress,
                         [this](int percent, const QString& message) {
                             lines << QString("%1% %2").arg(percent).arg(message);
                         });
        QObject::connect(&flow, &UpdateFlow::installed,
                         [this](bool ok) { lines << (ok ? "installed" : "not installed"); });
    }
};

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT

private slots:
    // Each answer of the server arrives as exactly one signal of its own.
    void check_answers_with_one_signal_data() {
        QTest::addColumn<std::optional<Json>>("release");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("signal");
        QTest::newRow("up to date") << std::optional<Json>() << QString() << "up to date";
        QTest::newRow("newer release")
            << std::optional<Json>(RELEASE) << QString() << "release v2.1.0";
        QTest::newRow("server unreachable")
            << std::optional<Json>(RELEASE) << "Der Server ist nicht erreichbar."
            << "failed: Der Server ist nicht erreichbar.";
    }

    void check_answers_with_one_signal() {
        QFETCH(std::optional<Json>, release);
        QFETCH(QString, failure);
        QFETCH(QString, signal);
        FakeServer server;
        server.release = release;
        // A row without a failure leaves the server's own default in place. The row "server
        // unreachable" sets a release as well, which shows that the failure wins.
        if (!failure.isEmpty()) {
            server.failure = failure;
        }
        UpdateFlow flow(server.service());
        Recorder recorder(flow);
        flow.check();
        // QTRY_COMPARE runs the event loop until the line is there or its timeout passes; a plain
        // comparison right after check() could come too early.
        QTRY_COMPARE(recorder.lines.size(), 1);
        QCOMPARE(recorder.lines, QStringList{signal});
        // Exactly one request, and a release that was found must not start an installation by
        // itself.
        QCOMPARE(server.checks.load(), 1);
        QCOMPARE(server.installs.load(), 0);
    }

    // The reports come in the order the installation made them, the outcome last.
    void installation_reports_then_ends_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("installed") << true << "installed";
        QTest::newRow("failed") << false << "not installed";
    }

    void installation_reports_then_ends() {
        QFETCH(bool, ok);
        QFETCH(QString, outcome);
        FakeServer server;
        server.reports = {{10, "Lade Update herunter …"}, {80, "Heruntergeladen: 976 KB"}};
        server.ok = ok;
        UpdateFlow flow(server.service());
        QSignalSpy progress(&flow, &UpdateFlow::install_progress);
        Recorder recorder(flow);
        flow.install(RELEASE);
        QTRY_COMPARE(recorder.lines.size(), 3);
        // Three lines in fixed order: two reports and then the outcome. An outcome overtaking the
        // report of 80 percent would fail here.
        QCOMPARE(recorder.lines, (QStringList{"10% Lade Update herunter …",
                                              "80% Heruntergeladen: 976 KB", outcome}));
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress[1][0].toInt(), 80);
        QCOMPARE(server.installs.load(), 1);
    }

    // Stopping waits for an installation that is replacing files, and nothing is reported
    // to an owner that is shutting down.
    void stop_waits_for_the_installation_and_silences() {
        std::atomic<bool> installed{false};
        QSemaphore installing;
        UpdateService service = FakeServer().service();
        service.install = [&](const Json&, const std::function<void(int, const QString&)>& report,
                              std::stop_token) {
            report(90, "Installation …");
            installing.release();
            QThread::msleep(300); // replacing files; a stop does not cut it short
            installed = true;
            return true;
        };
        UpdateFlow flow(service);
        Recorder recorder(flow);
        flow.install(RELEASE);
        // Blocks until the installation has made its report and is about to sleep, so that stop()
        // surely falls into the middle of it.
        installing.acquire();
        flow.stop();
        // Holds only if stop() waited out the 300 ms sleep, since the flag is set after it.
        QVERIFY(installed);
        // The report of 90 percent was made before stop(), so it may still be queued. Running the
        // event loop now would deliver it if the flow had not silenced it.
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(recorder.lines, QStringList());
    }

    // A check still waiting for the server is told to stop and is waited for.
    void stop_cuts_a_check_short() {
        std::atomic<bool> stop_seen{false};
        UpdateService service = FakeServer().service();
        service.check = [&](std::stop_token stop) -> std::optional<Json> {
            // Nothing but the stop token ends this loop, so a stop() that merely waited would hang
            // here.
            while (!stop.stop_requested()) {
                QThread::msleep(5);
            }
            stop_seen = true;
            // Outside a stop this error would be a failed check; the empty list below shows that
            // it is swallowed.
            throw Error("abgebrochen");
        };
        UpdateFlow flow(service);
        Recorder recorder(flow);
        flow.check();
        flow.stop();
        QVERIFY(stop_seen);
        QTest::qWait(50);
        QCOMPARE(recorder.lines, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
