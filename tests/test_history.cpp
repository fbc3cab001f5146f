/*
 * Tests the history dialog and the reading of its file end to end: each test writes a history
 * file, opens the dialog or calls the reader, and compares table cells and the note with the
 * expected German text. The history file is the state the tests share, so cleanup() removes it
 * after each test and data row. Reading finishes some time after the dialog is built, so a test
 * waits for loaded() before it looks at rows. Entries are stored oldest first and shown newest
 * first, so row 0 is the last entry written.
 */
#include "scripted_dialogs.h"
#include "test_support.h"
#include "wavrel_converter/gui/history_dialog.h"
#include "wavrel_converter/storage/config.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace wavrel;
using gui::HistoryDialog;
using gui::HistoryModel;

namespace {

// Replaces the whole file; it is closed on return, so a dialog opened afterwards reads the
// complete bytes. A failed check in here marks the test as failed but returns only from this
// helper.
void write_history_bytes(const QByteArray& bytes) {
    QFile file(config::HISTORY_FILE());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Two removals because the path can hold either kind: QFile::remove() takes a file, and
// removeRecursively() takes the folder that one data row creates there. Where nothing exists, both
// do nothing.
void remove_history() {
    QFile::remove(config::HISTORY_FILE());
    QDir(config::HISTORY_FILE()).removeRecursively();
}

// Keeps the event loop running while it waits, which a plain sleep would not do, and returns false
// if loading takes longer than 30 seconds.
bool wait_loaded(const HistoryDialog& dialog) {
    return QTest::qWaitFor([&] { return dialog.loaded(); }, 30000);
}

QString cell(const HistoryDialog& dialog, int row, int column) {
    return dialog.model().index(row, column).data().toString();
}

QString note(const HistoryDialog& dialog) {
    return test::widget<QLabel>(dialog, "history_note")->text();
}

// Entry number n is dated n minutes after 10:00 on 1 January 2026, so every n has its own date in
// a format that shows minutes. entry(2, folder, 7) is dated 10:02 and names 0.mp3 to 6.mp3; with 0
// files the list is empty.
Json entry(int n, const QString& folder, int files) {
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names << QString("%1.mp3").arg(i);
    }
    return config::history_entry(QDateTime(QDate(2026, 1, 1), QTime(10, 0)).addSecs(qint64(n) * 60),
                                 folder, names);
}

} // namespace

// Lets QTest::addColumn and QFETCH carry Json values; it has to stand before the first use of Json
// as a column type.
Q_DECLARE_METATYPE(wavrel::Json)

class TestHistory : public QObject {
    Q_OBJECT

private:
    // Built together with the test object, so it exists before initTestCase() calls
    // config::initialize().
    test::TemporaryHome home_;
    // A folder that really exists during all tests, so entries naming it have a folder to open. It
    // is deleted with the test object.
    QTemporaryDir folders_;

private slots:
    void initTestCase() { config::initialize(); }
    // Qt Test calls this after every data row too, also after a failed one, so no row sees the
    // file or folder of the row before.
    void cleanup() { remove_history(); }

    // Reading only: the damaged file keeps its bytes and its place, and nothing is put
    // beside it, while the view explains in German what is wrong and what happens next.
    void damaged_history_is_explained_and_left_alone_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("explanation");
        // One text covers all three kinds of damage. It is a fragment, because the note also
        // contains the path.
        const QString damaged = "ist beschädigt (unlesbar, keine gültige Liste oder größer als "
                                "64 MB) und kann nicht angezeigt werden. Die Datei bleibt "
                                "unverändert; die nächste Konvertierung legt sie";
        QTest::newRow("not JSON") << QByteArray("[{\"datum\": ") << damaged;
        // The brackets and quotes are well formed; the bytes ff and fe never occur in UTF-8, so
        // the encoding alone makes this row unreadable.
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\xfe\"]") << damaged;
        // Valid JSON, but the outermost value is an object where a list is required.
        QTest::newRow("an object") << QByteArray(R"({"datum": "01.01.2026 10:00"})") << damaged;
        QTest::newRow("a folder") << QByteArray() << "liegt keine gewöhnliche Datei";
    }

    void damaged_history_is_explained_and_left_alone() {
        QFETCH(QByteArray, content);
        QFETCH(QString, explanation);
        // The row is recognised by its tag, so renaming it in the data function must be done here
        // as well.
        const bool folder = QTest::currentDataTag() == QString("a folder");
        if (folder) {
            QVERIFY(QDir().mkpath(config::HISTORY_FILE()));
        } else {
            write_history_bytes(content);
        }
        const QByteArray hash_before = test::file_hash(config::HISTORY_FILE());
        const QStringList files_before = test::files_below(config::CONFIG_DIR());
        test::ScriptedDialogs dialogs;
        {
            // The inner block destroys the dialog before the files are compared, so anything
            // written on closing would be noticed too.
            HistoryDialog dialog(nullptr, dialogs);
            dialog.show();
            QVERIFY(wait_loaded(dialog));
            QVERIFY2(note(dialog).contains(explanation), qPrintable(note(dialog)));
            QVERIFY(note(dialog).contains(QDir::toNativeSeparators(config::HISTORY_FILE())));
            QCOMPARE(dialog.model().rowCount(), 0);
        }
        QCOMPARE(test::files_below(config::CONFIG_DIR()), files_before);
        QCOMPARE(QFileInfo(config::HISTORY_FILE()).isDir(), folder);
        if (!folder) {
            QCOMPARE(test::file_hash(config::HISTORY_FILE()), hash_before);
        }
    }

    // Entries that are not objects are left out and counted; keys of the wrong type read
    // as empty instead of breaking the view.
    void damaged_entries_are_left_out_and_counted() {
        Json history = Json::array();
        history.push_back(entry(0, folders_.path(), 2));
        history.push_back("kein Eintrag");
        // An object whose three values all have the wrong type: a number as date, null as folder
        // and a string where the list of files belongs.
        history.push_back({{"datum", 5}, {"ordner", nullptr}, {"dateien", "a.mp3"}});
        write_history_bytes(written_json(history));
        test::ScriptedDialogs dialogs;
        HistoryDialog dialog(nullptr, dialogs);
        QVERIFY(wait_loaded(dialog));
        QCOMPARE(dialog.model().rowCount(), 2);
        // Row 0 is the object with the wrong types, as it was written last; the plain string
        // between the two objects has no row.
        QCOMPARE(cell(dialog, 0, HistoryModel::DateColumn), QString());
        QCOMPARE(cell(dialog, 0, HistoryModel::FilesColumn), QString("0"));
        QCOMPARE(cell(dialog, 0, HistoryModel::ActionColumn), QString("Ordner fehlt"));
        QCOMPARE(cell(dialog, 1, HistoryModel::FilesColumn), QString("2"));
        QCOMPARE(note(dialog), QString("1 Eintrag des Verlaufs ist beschädigt und wird nicht "
                                       "angezeigt. Die Datei bleibt unverändert."));
    }

    // Runs with failures or a stop show their counts beside the files converted, in the error
    // colour; entries written before the counts existed read as complete runs, as before.
    void failed_and_stopped_counts_data() {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("marked");
        const QDateTime at(QDate(2026, 4, 6), QTime(12, 0));
        QTest::newRow("complete") << config::history_entry(at, "/x", {"a.mp3", "b.mp3"}) << "2"
                                  << false;
        QTest::newRow("one failed")
            << config::history_entry(at, "/x", {"a.mp3"}, {.failed = 1}) << "1 · 1 Fehler" << true;
        QTest::newRow("stopped") << config::history_entry(at, "/x", {"a.mp3"}, {.cancelled = 4})
                                 << "1 · 4 abgebrochen" << true;
        QTest::newRow("failed and stopped")
            << config::history_entry(at, "/x", {}, {.failed = 2, .cancelled = 3})
            << "0 · 2 Fehler · 3 abgebrochen" << true;
        QTest::newRow("older entry without counts")
            << Json{{"datum", "01.01.2026 10:00"}, {"ordner", "/x"}, {"dateien", {"a.mp3"}}} << "1"
            << false;
        // A word and a negative number both count as no failures and no stop, so the cell shows
        // just the one file.
        QTest::newRow("counts of the wrong type") << Json{{"datum", "01.01.2026 10:00"},
                                                          {"ordner", "/x"},
                                                          {"dateien", {"a.mp3"}},
                                                          {"fehlgeschlagen", "viele"},
                                                          {"abgebrochen", -3}}
                                                  << "1" << false;
    }

    void failed_and_stopped_counts() {
        QFETCH(Json, stored);
        QFETCH(QString, shown);
        QFETCH(bool, marked);
        // The entry is wrapped in a list because a bare object would count as a damaged history.
        write_history_bytes(written_json(Json::array({stored})));
        test::ScriptedDialogs dialogs;
        HistoryDialog dialog(nullptr, dialogs);
        QVERIFY(wait_loaded(dialog));
        QCOMPARE(cell(dialog, 0, HistoryModel::FilesColumn), shown);
        const QVariant colour =
            dialog.model().index(0, HistoryModel::FilesColumn).data(Qt::ForegroundRole);
        // A complete run may have no colour at all or one other than the error colour; both give
        // false.
        QCOMPARE(colour.isValid() && colour.value<QColor>() == QColor(config::T().error), marked);
    }

    void ten_thousand_runs_newest_first() {
        constexpr int RUNS = 10000;
        Json history = Json::array();
        for (int n = 0; n < RUNS; ++n) {
            // The file count repeats only after 13 runs, so a row shifted by one would show a
            // wrong number.
            history.push_back(entry(n, QString("%1/Lauf %2").arg(folders_.path()).arg(n), n % 13));
        }
        write_history_bytes(written_json(history));
        test::ScriptedDialogs dialogs;
        HistoryDialog dialog(nullptr, dialogs);
        dialog.show();
        QVERIFY(wait_loaded(dialog));
        QCOMPARE(dialog.model().rowCount(), RUNS);
        // First, second, middle and last row. Row 0 must show run 9999 with 9999 % 13 = 2 files,
        // row 5000 run 4999 with 7, and row 9999 run 0 with 0.
        for (const int row : {0, 1, RUNS / 2, RUNS - 1}) {
            const int run = RUNS - 1 - row;
            QCOMPARE(cell(dialog, row, HistoryModel::DateColumn),
                     to_qstring(history[run]["datum"].get<std::string>()));
            QCOMPARE(cell(dialog, row, HistoryModel::FolderColumn),
                     QDir::toNativeSeparators(QString("%1/Lauf %2").arg(folders_.path()).arg(run)));
            QCOMPARE(cell(dialog, row, HistoryModel::FilesColumn), QString::number(run % 13));
        }
        QCOMPARE(note(dialog), QString("10000 Konvertierungen, die neueste zuerst."));
    }

    // "Ordner öffnen" only where the folder is still there; a relative folder of an older
    // version is shown as the absolute folder it names from here.
    void folders_open_through_dialogs_only_where_they_exist() {
        const QString kept = folders_.filePath("260406Mo Ostermontag");
        QVERIFY(QDir().mkpath(kept));
        // Named but never created, so its entry points to a missing folder.
        const QString gone = folders_.filePath("260405So Ostersonntag");
        Json history = Json::array();
        // Written by hand: the program itself stores absolute folders now.
        history.push_back({{"datum", "01.01.2026 10:00"},
                           {"ordner", "gottesdienste/260101Do Neujahr"},
                           {"dateien", {"0.mp3"}}});
        history.push_back(entry(1, gone, 3));
        history.push_back(entry(2, kept, 7));
        write_history_bytes(written_json(history));
        test::ScriptedDialogs dialogs;
        HistoryDialog dialog(nullptr, dialogs);
        dialog.show();
        QVERIFY(wait_loaded(dialog));
        QCOMPARE(cell(dialog, 0, HistoryModel::ActionColumn), QString("Ordner öffnen"));
        QCOMPARE(cell(dialog, 1, HistoryModel::ActionColumn), QString("Ordner fehlt"));
        // A relative folder is resolved against the working directory of the process.
        QCOMPARE(
            cell(dialog, 2, HistoryModel::FolderColumn),
            QDir::toNativeSeparators(QDir::current().filePath("gottesdienste/260101Do Neujahr")));
        auto* table = test::widget<QTableView>(dialog, "history");
        // The row with the missing folder is clicked first; had that click opened anything, the
        // list compared below would hold two folders.
        for (const int row : {1, 0}) {
            const QModelIndex action = dialog.model().index(row, HistoryModel::ActionColumn);
            // Mouse events of an item view go to its viewport, and visualRect() answers in the
            // viewport's coordinates. The dialog has to be shown for the layout to be real.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              table->visualRect(action).center());
        }
        QCOMPARE(dialogs.shown_folders, QStringList{QDir::toNativeSeparators(kept)});
    }

    // A reader that is no longer wanted stops instead of parsing on, so a view closed while
    // a large history is read closes at once; the file stays as it was.
    void reading_stops_when_asked() {
        Json history = Json::array();
        for (int n = 0; n < 3000; ++n) {
            history.push_back(entry(n, folders_.path(), 12));
        }
        const QByteArray bytes = written_json(history);
        write_history_bytes(bytes);
        // Shows that the file does give 3000 records, so the empty result below can only come from
        // the stop.
        QCOMPARE(config::read_history().records.size(), 3000);
        std::stop_source stop;
        // The stop is requested before reading starts, which makes the result independent of
        // timing.
        stop.request_stop();
        QVERIFY(config::read_history(stop.get_token()).records.isEmpty());
        test::ScriptedDialogs dialogs;
        auto dialog = std::make_unique<HistoryDialog>(nullptr, dialogs);
        // Destroyed without waiting for loaded(), so the reading may still be under way.
        dialog.reset();
        QCOMPARE(test::file_hash(config::HISTORY_FILE()),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }

    // The header's " Verlauf" opens the dialog over the window.
    void header_button_opens_the_history() {
        Json history = Json::array();
        history.push_back(entry(0, folders_.path(), 4));
        write_history_bytes(written_json(history));
        auto [dialogs, app] = test::make_window();
        // Stays -1 if no history dialog appears or it does not finish loading, which differs from
        // an empty table with 0 rows.
        int rows = -1;
        // Queued before the click, because the dialog is opened and the script run inside click();
        // rows is compared directly after it.
        dialogs->dialog_scripts.enqueue([&](QDialog& shown) {
            auto* dialog = qobject_cast<HistoryDialog*>(&shown);
            if (dialog && wait_loaded(*dialog)) {
                rows = dialog->model().rowCount();
            }
            return false;
        });
        test::widget<QPushButton>(*app, "history")->click();
        QCOMPARE(rows, 1);
    }
};

// The application is created before the test object and outlives it, as widgets need a
// QApplication. The exit code is 0 only if all tests pass.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history.moc"
