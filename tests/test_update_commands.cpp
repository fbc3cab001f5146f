/*
 * Drives the update button and the check at start-up of a real App window, with a scripted server
 * in place of the network and scripted dialogs in place of the user. A test first sets the stored
 * setting and the server's release, reports or failure, then builds the window, because a check
 * may start on its own once the window exists. Results arrive through the event loop, so tests
 * wait with the QTRY macros for the last expected change and then compare the rest directly.
 * Checks and installations are counted on the server, which also proves that none took place.
 */
#include "scripted_updates.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/storage/config.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace wavrel;
using gui::App;
using gui::UpdateService;
using test::FakeServer;
using test::Report;
using test::ScriptedDialogs;

namespace {

// The footer's status line.
QLabel* status_line(const App& app) {
    return test::widget<QLabel>(app, "status");
}

// The tag has to be above the version of the program under test, or the question that several
// tests wait for would not appear.
const Json RELEASE = {{"tag_name", "v2.1.0"}, {"assets", Json::array()}};

QPushButton* update_button(const App& app) {
    return test::widget<QPushButton>(app, "update");
}

QProgressBar* total_bar(const App& app) {
    return test::widget<QProgressBar>(app, "total_bar");
}

// The header's word on a failed check.
QLabel* update_note(const App& app) {
    return test::widget<QLabel>(app, "update_note");
}

// Loads the settings and changes a single key, so the others are written back as they were. The
// window has to be built afterwards to start with the new value.
void store_start_check(bool enabled) {
    Json settings = config::load_settings();
    settings["check_updates_on_start"] = enabled;
    config::save_settings(settings);
}

} // namespace

class TestUpdateCommands : public QObject {
    Q_OBJECT

private:
    // As a member it is constructed with the test object, before initTestCase() initialises the
    // configuration, so the settings land in the temporary folder.
    test::TemporaryHome home_;

    // Hands out the window together with its dialogs, which a test fills with answers and reads
    // for messages. Tests declare the server before the app, so it is destroyed after the window
    // that uses its service.
    std::unique_ptr<App> make_app(FakeServer& server, ScriptedDialogs*& dialogs) {
        test::Window window = test::make_window(server.service());
        dialogs = window.dialogs;
        std::unique_ptr<App> app = std::move(window.app);
        // The FFmpeg preload writes the status line too; let it have its say first.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(status_line(*app)->text(), QString("Bereit"), 30000); }();
        return app;
    }

private slots:
    void initTestCase() { config::initialize(); }
    // QTest calls this before every test function and every data row, so a start-up check enabled
    // by one test does not run in the next.
    void init() { store_start_check(false); }

    void up_to_date() {
        FakeServer server;
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        server.check_may_answer.acquire(1000); // hold the check until the button is seen
        app->_check_updates();
        QCOMPARE(update_button(*app)->text(), QString(" Prüfe …"));
        QVERIFY(!update_button(*app)->isEnabled());
        QCOMPARE(status_line(*app)->text(), QString("Suche Updates …"));
        // Until this release the check cannot have answered, so the comparisons above see the
        // state in between however fast the machine is. The count matches the acquire, which
        // leaves the semaphore as it was.
        server.check_may_answer.release(1000);
        QTRY_COMPARE(status_line(*app)->text(), QString("Neueste Version"));
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(config::T().success));
        QCOMPARE(update_button(*app)->text(), QString(" Update prüfen"));
        QVERIFY(update_button(*app)->isEnabled());
        // Being up to date is told in the status line alone, without a dialog to click away.
        QVERIFY(dialogs->messages.isEmpty());
    }

    void newer_release_answered_no() {
        FakeServer server;
        server.release = RELEASE;
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        // The answer is queued before the check starts, because the dialog takes it at the moment
        // it asks.
        dialogs->answers.enqueue(false);
        app->_check_updates();
        QTRY_COMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].title, QString("Update"));
        QCOMPARE(dialogs->messages[0].text,
                 QString("Version v2.1.0 verfügbar.\nJetzt installieren?"));
        QVERIFY(update_button(*app)->isEnabled());
        QCOMPARE(update_button(*app)->text(), QString(" Update prüfen"));
        // Declining writes no new status, so the line still shows the text from the start of the
        // check, while the button is already usable again.
        QCOMPARE(status_line(*app)->text(), QString("Suche Updates …"));
        QCOMPARE(server.installs.load(), 0);
    }

    // A broken or hostile server's tag must not push the buttons off the screen.
    void question_shows_a_bounded_tag() {
        FakeServer server;
        // Put into the question unchanged, this tag would make 5002 lines: 5000 line breaks from
        // the tag and one before the second sentence. The test expects two, with the first under
        // 100 characters.
        server.release = Json{{"tag_name", to_utf8("v9.0.0" + QString(5000, '\n') + "Ende")}};
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        app->_check_updates();
        QTRY_COMPARE(dialogs->messages.size(), 1);
        const QString text = dialogs->messages[0].text;
        const QStringList lines = text.split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("Version v9.0.0 ") && lines[0].size() < 100, qPrintable(text));
        QCOMPARE(lines[1], QString("Jetzt installieren?"));
    }

    void newer_release_installed() {
        FakeServer server;
        server.release = RELEASE;
        // Each report is a percentage and a text; the last one decides what the bar and the status
        // line show at the end.
        server.reports = {{10, "Lade Update herunter …"},
                          {80, "Heruntergeladen: 976 KB"},
                          {100, "Update abgeschlossen! Bitte Programm neu starten."}};
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        dialogs->answers.enqueue(true);
        app->_check_updates();
        // The first message is the question and the second the request to restart. The latter
        // follows the installation, so the comparisons below need no waiting of their own.
        QTRY_COMPARE(dialogs->messages.size(), 2);
        QCOMPARE(server.installs.load(), 1);
        QCOMPARE(dialogs->messages[1].kind, QString("information"));
        QCOMPARE(dialogs->messages[1].title, QString("Update"));
        QCOMPARE(dialogs->messages[1].text, QString("Bitte neu starten."));
        QCOMPARE(status_line(*app)->text(),
                 QString("Update abgeschlossen! Bitte Programm neu starten."));
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(config::T().warn));
        QCOMPARE(total_bar(*app)->value(), total_bar(*app)->maximum());
        QVERIFY(update_button(*app)->isEnabled());
    }

    void failed_installation() {
        FakeServer server;
        server.release = RELEASE;
        // The first report moves the bar to 10, so the 0 expected below shows that the failure set
        // it back. The status line ends with a general text instead of the last report.
        server.reports = {{10, "Lade Update herunter …"}, {0, "Fehler: Die Signatur passt nicht."}};
        server.ok = false;
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        dialogs->answers.enqueue(true);
        app->_check_updates();
        QTRY_COMPARE(status_line(*app)->text(), QString("Update fehlgeschlagen"));
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(config::T().error));
        QCOMPARE(total_bar(*app)->value(), 0);
        QCOMPARE(update_button(*app)->text(), QString(" Update prüfen"));
        QVERIFY(update_button(*app)->isEnabled());
        QCOMPARE(dialogs->messages.size(), 1); // the question only
    }

    void check_on_start_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<int>("questions");
        // A newer release is on offer in this row too, so the missing question is down to the
        // setting and not to an empty server.
        QTest::newRow("off") << false << true << 0;
        QTest::newRow("on, up to date: silent") << true << false << 0;
        QTest::newRow("on, newer release: asks") << true << true << 1;
    }

    void check_on_start() {
        QFETCH(bool, enabled);
        QFETCH(bool, newer);
        QFETCH(int, questions);
        // This overrides what init() has just stored and has to come before make_app, since the
        // window decides about the check as it starts.
        store_start_check(enabled);
        FakeServer server;
        if (newer) {
            server.release = RELEASE;
        }
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        // A check that must not happen gives no signal to wait for, so the window gets a fixed
        // time in which it could start one. The wait for the button then covers a check that is
        // still running.
        QTest::qWait(1500);
        QTRY_VERIFY(update_button(*app)->isEnabled());
        QCOMPARE(server.checks.load(), enabled ? 1 : 0);
        QCOMPARE(dialogs->messages.size(), questions);
        QVERIFY(status_line(*app)->text() != "Neueste Version");
    }

    // A program in a folder it cannot write (a system package) is updated by the package
    // manager: no check at start, and the button says so instead of offering a release that
    // could not be installed.
    void read_only_installation_offers_no_update() {
        QTemporaryDir program_dir;
        // Declared after program_dir, the disk is unmounted before the temporary folder is
        // removed.
        test::SmallDisk disk(program_dir.path());
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        QVERIFY(disk.make_read_only());
        // The check is enabled and a newer release is ready, so the read-only folder is the one
        // thing left that can hold the check back.
        store_start_check(true);
        FakeServer server;
        server.release = RELEASE;
        server.installation_folder = program_dir.path();
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        QTest::qWait(1500);
        const QString text = "Diese Installation wird über die Paketverwaltung aktualisiert (apt).";
        QCOMPARE(update_button(*app)->toolTip(), text);

        app->_check_updates();
        QCOMPARE(status_line(*app)->text(), text);
        QCOMPARE(update_button(*app)->text(), QString(" Update prüfen"));
        QVERIFY(update_button(*app)->isEnabled());
        // Gives a check started by the click time to reach the counter; without the wait, a count
        // of 0 could simply be too early.
        QTest::qWait(100);
        QCOMPARE(server.checks.load(), 0);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A check that could not ask the server is reported as failed, never as up to date;
    // the quiet one at start-up says nothing at all.
    void failed_check_data() {
        QTest::addColumn<bool>("at_start");
        QTest::addColumn<QString>("shown");
        QTest::newRow("asked for")
            << false << "Update-Prüfung fehlgeschlagen: Der Server ist nicht erreichbar.";
        QTest::newRow("at start") << true << "";
    }

    void failed_check() {
        QFETCH(bool, at_start);
        QFETCH(QString, shown);
        store_start_check(at_start);
        FakeServer server;
        server.failure = "Der Server ist nicht erreichbar.";
        ScriptedDialogs* dialogs = nullptr;
        auto app = make_app(server, dialogs);
        if (!at_start) {
            app->_check_updates();
        }
        // The counter comes first because the button is also enabled before a start-up check
        // begins; waiting for the button alone could pass before anything was asked.
        QTRY_COMPARE_WITH_TIMEOUT(server.checks.load(), 1, 5000);
        QTRY_VERIFY(update_button(*app)->isEnabled());
        QCOMPARE(update_button(*app)->text(), QString(" Update prüfen"));
        QCOMPARE(update_note(*app)->text(), shown);
        // An empty text stands for the quiet check, which leaves the line at "Bereit" as make_app
        // found it.
        QCOMPARE(status_line(*app)->text(), shown.isEmpty() ? QString("Bereit") : shown);
        if (!shown.isEmpty()) {
            QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                     QColor(config::T().error));
        }
        QVERIFY(dialogs->messages.isEmpty());
    }

    // Closing while the program's files are being replaced waits for that step.
    void closing_waits_for_the_installation() {
        FakeServer server;
        server.release = RELEASE;
        // The install function uses both objects by reference, so they are declared before the app
        // and outlive it.
        std::atomic<bool> installed{false};
        QSemaphore installing;
        UpdateService service = server.service();
        service.install = [&](const Json&, const std::function<void(int, const QString&)>& progress,
                              std::stop_token) {
            progress(90, "Installation …");
            installing.release();
            QThread::msleep(500); // replacing files; a stop does not cut it short
            installed = true;
            return true;
        };
        auto scripted = std::make_unique<ScriptedDialogs>();
        scripted->answers.enqueue(true);
        App app(std::move(scripted), service);
        app.show();
        app._check_updates();
        // Waiting runs the event loop, which lets the question be answered and the installation
        // begin. The semaphore is released just before the sleep, so the window is closed in the
        // middle of the step.
        QTRY_VERIFY(installing.available() > 0);
        QVERIFY(app.close());
        // There is deliberately no waiting here: the flag is set after the 500 ms sleep, so it is
        // true at this point only if close() returned after the installation ended.
        QVERIFY(installed);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need. The .moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUpdateCommands)
#include "test_update_commands.moc"
