/*
 * Drives the main window through whole conversion runs and compares what remains afterwards:
 * output files, tags, rows, summary, settings and history. The user's answers are scripted ahead,
 * because the window's dialogs take them from queues; a test therefore fills the queues in the
 * order the questions will come, usually the metadata dialog first and the summary second. Many
 * tests let real FFmpeg work on short recordings, while others hand the window a batch function
 * that reports invented progress and results. Each test gets its own working and home folder, but
 * the settings and the history file are shared, so many tests that change them restore them before
 * they end.
 */
#include "id3_snapshot.h"
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/metadata_dialog.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/metadata.h"
#include "window_fixture.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <memory>
#include <optional>
#include <tuple>

using namespace wavrel;
using gui::App;
using gui::MetadataDialog;
using test::files_below;
using test::ScriptedDialogs;

namespace {

// The footer's status line.
QLabel* status_line(const App& app) {
    return test::widget<QLabel>(app, "status");
}

// Creates missing parent folders and replaces the content of an existing file. It throws instead
// of returning an error, so a test cannot go on with input that was not prepared. Besides texts
// posing as recordings it writes truncated and restored history files.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QFile::write returns the number of bytes taken or -1, so comparing it with the size catches
    // both a short write and a failed one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
}

// One second keeps real conversions quick. The tests that interrupt a run pass 300 seconds
// instead, so that FFmpeg is still busy when the stop comes.
void make_wav_in(const QString& path, double seconds = 1.0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::make_wav(path, seconds);
}

// A missing or unreadable file gives an empty array, the same as an empty file. Comparisons of a
// file before and after a run therefore also hold if it exists at neither time.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog as the user leaves it: the proposals, then whatever `edit` changes, then
// " Konvertieren starten".
std::function<bool(QDialog&)> confirm(std::function<void(MetadataDialog&)> edit = {}) {
    // The edit function is copied into the script, because the script runs long after confirm()
    // has returned. What the edit itself captures by reference must live until the dialog has been
    // answered.
    return [edit](QDialog& dialog) {
        // The cast is unchecked, so this script may only be queued where the next dialog to open
        // is the metadata dialog. A wrong order in the queue would treat another dialog as a
        // MetadataDialog.
        auto& meta = static_cast<MetadataDialog&>(dialog);
        if (edit) {
            edit(meta);
        }
        // Pressing the real button lets the dialog apply its own checks. If the click is refused
        // or the button is disabled, the result stays Rejected and the script returns false, as
        // for a cancelled dialog.
        meta.start_button->click();
        return meta.result() == QDialog::Accepted;
    };
}

// Compares the complete visible text of the buttons. A type that matches no button changes nothing
// and raises no failure here, so the test sees the previously checked type.
void choose_type(MetadataDialog& dialog, const QString& type) {
    for (QAbstractButton* button : dialog.type_group->buttons()) {
        if (button->text() == type) {
            button->setChecked(true);
        }
    }
}

// What the summary at the end of a run showed.
struct Summary {
    QString title;
    QString head;
    // Each item is "name: reason" on one line, for example "04 Notiz.wav: Keine lesbare WAV-Datei:
    // …". The list stays empty when the dialog has no failure list.
    QStringList failures;
    // The label's whole text, including its first line "Export-Ordner:" and the line break after
    // it.
    QString folder;
    // Stays empty when the dialog has no such label, so a test can compare it without asking
    // whether the label exists.
    QString notes;
    // Whether the list of failures has more lines than it shows at once.
    bool failures_scroll = false;
    // Whether every reason fits the list's width, wrapped, without sideways scrolling.
    bool failures_wrap = false;
    // The answer Enter gives.
    QString default_button;
};

// Reads the summary into `summary`, presses " Ordner öffnen" when asked to, and answers
// "Nein" to the question whether the program should close.
std::function<bool(QDialog&)> read_summary(Summary& summary, bool open_folder = false) {
    // The summary is captured by reference and must outlive the dialog. Tests declare it before
    // _convert() and read it after the run has ended.
    return [&summary, open_folder](QDialog& dialog) {
        // Showing the dialog and processing events lets Qt lay it out. The scroll bar ranges read
        // below depend on the final size of the list and would say nothing about the visible state
        // before that.
        dialog.show();
        QCoreApplication::processEvents();
        summary.title = dialog.windowTitle();
        summary.head = test::widget<QLabel>(dialog, "summary_head")->text();
        // The list is optional: findChild gives null for a summary without one, and the failure
        // fields then keep their defaults.
        if (auto* list = dialog.findChild<QTextEdit*>("failures")) {
            // Each failure a paragraph: its name, a line break, its reason.
            for (QTextBlock block = list->document()->begin(); block.isValid();
                 block = block.next()) {
                // Within a paragraph QTextBlock::text() holds a line break as the Unicode line
                // separator, not as "\n". Replacing it turns "f01.wav", break, "Keine lesbare …"
                // into one line. An empty document still has one empty block, which the length
                // check leaves out.
                if (QString failure = block.text(); !failure.isEmpty()) {
                    summary.failures << failure.replace(QChar::LineSeparator, ": ");
                }
            }
            summary.failures_scroll = list->verticalScrollBar()->maximum() > 0;
            summary.failures_wrap = list->horizontalScrollBar()->maximum() == 0;
        }
        summary.default_button = dialog.findChild<QPushButton*>("no")->isDefault()    ? "Nein"
                                 : dialog.findChild<QPushButton*>("yes")->isDefault() ? "Ja"
                                                                                      : "";
        summary.folder = test::widget<QLabel>(dialog, "export_folder")->text();
        if (auto* notes = dialog.findChild<QLabel*>("notes")) {
            summary.notes = notes->text();
        }
        // The folder button has to be pressed before the question is answered, since the answer
        // ends the dialog.
        if (open_folder) {
            test::widget<QPushButton>(dialog, "open_folder")->click();
        }
        test::widget<QPushButton>(dialog, "no")->click();
        return dialog.result() == QDialog::Accepted;
    };
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name without the ending, and init() runs before every row. One
// object serves the whole suite, so the recordings made in initTestCase() are shared and a test
// must leave them as they are.
class TestConversionRun : public QObject {
    Q_OBJECT

private:
    // Constructed with the test object, and so in place before initTestCase() first touches the
    // configuration.
    test::TemporaryHome home_;
    // Holds the shared recordings, the folders individual tests make and the numbered working
    // folders. Qt removes it with its content when the test object is destroyed.
    QTemporaryDir work_;
    // Picking this folder gives four rows, three readable recordings and one text file named like
    // a recording. Its name is the source of the proposals: "260406Mo Ostermontag" yields the date
    // part 260406Mo, the event Ostermontag, the year 2026 and the album "06.04.2026 Ostermontag".
    QString event_folder_;
    // A small PNG that can be embedded, in contrast to the covers made for the refused cases.
    QString cover_;

    // Builds a window and waits for its FFmpeg search to succeed. Tests which take FFmpeg away
    // before start-up cannot use it, because readiness would not come; they wait for the status
    // line instead.
    test::Window ready_window() {
        test::Window window = test::make_window();
        // The QTRY macros leave the enclosing function with a plain return, which does not compile
        // in a function that returns a Window. The lambda gives them a void function to leave.
        // After a timeout the test counts as failed, yet the window is still returned and the
        // caller carries on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(window.app->ffmpeg_ready(), 30000); }();
        return window;
    }

    // Waiting here keeps the event loop turning, so progress reports reach the window and the
    // summary script runs during the wait. It returns at once if no run was started. On a timeout
    // the failure is recorded, but the calling test continues with its next line.
    void wait_for_the_end(App& app) { QTRY_VERIFY_WITH_TIMEOUT(!app.is_converting(), 120000); }

    // Converts the list to its end into the folder "aus" of the working folder, picked for
    // "Sonstiges", which the metadata dialog's script chooses.
    void convert_into_aus(test::ScriptedDialogs& dialogs, App& app) {
        // The caller must have queued a metadata script that chooses "Sonstiges" beforehand. That
        // dialog opens first, then the folder picker takes "aus", and the summary script added
        // here comes last.
        QVERIFY(QDir().mkpath("aus"));
        dialogs.folders.enqueue(QDir::current().filePath("aus"));
        Summary summary;
        dialogs.dialog_scripts.enqueue(read_summary(summary));
        app._convert();
        wait_for_the_end(app);
    }

    // A fresh working and home folder per test: the default export paths are relative to the
    // home folder. The settings stay where the first use of the configuration found them.
    void enter_fresh_working_folder() {
        // The counter is static so that each call gets a folder of its own, cwd1, cwd2 and so on,
        // including the calls for the rows of one test. Leftovers of an earlier row can then not
        // be mistaken for results.
        static int count = 0;
        const QString folder = work_.filePath(QString("cwd%1").arg(++count));
        QDir().mkpath(folder);
        // The working folder and the home folder are the same place. A default export path below
        // the home folder can therefore be checked with a relative path such as
        // "gottesdienste/260406Mo Ostermontag".
        QDir::setCurrent(folder);
        test::point_home_at(folder);
    }

private slots:
    // Runs once, before the first init(). The configuration is thus initialized before
    // enter_fresh_working_folder() starts to move the home folder, which keeps one settings file
    // and one history file for the whole suite.
    void initTestCase() {
        config::initialize();
        event_folder_ = work_.filePath("260406Mo Ostermontag");
        make_wav_in(event_folder_ + "/01 Eingang.wav");
        make_wav_in(event_folder_ + "/02 Predigt.wav");
        make_wav_in(event_folder_ + "/Teil2/03 Lied.wav");
        // The name ends in .wav, so the folder pick lists it, but the content has no RIFF header.
        // This makes it the one failure among four rows.
        write_file(event_folder_ + "/Teil2/04 Notiz.wav", "kein Audio");
        cover_ = work_.filePath("cover.png");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(cover_));
    }

    void init() { enter_fresh_working_folder(); }

    // Follows one run from the folder pick to the history entry. Artist and cover come from the
    // settings, the other proposals from the folder's name. Three files succeed and one fails, so
    // each place that reports the result has to show both.
    void folder_run_end_to_end() {
        Json stored = config::load_settings();
        stored["metadata"]["artist"] = "Gemeindechor";
        stored["metadata"]["cover"] = cover_.toStdString();
        config::save_settings(stored);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();

        Json proposed;
        // The edit function runs before the start button is clicked, so it sees the proposals
        // untouched.
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& dialog) {
            proposed = {{"artist", dialog.artist_entry->text().toStdString()},
                        {"cover", dialog.cover_entry->text().toStdString()},
                        {"date", dialog.date_entry->text().toStdString()},
                        {"event", dialog.event_entry->text().toStdString()},
                        {"album", dialog.album_entry->text().toStdString()},
                        {"year", dialog.year_entry->text().toStdString()},
                        {"type", dialog.type_group->checkedButton()->text().toStdString()}};
        }));
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary, true));
        QStringList counts;
        // Collects the texts of the progress label while the run goes on, since a wrong count may
        // be visible for a moment only.
        QTimer sampler;
        // Through a pointer: Clang before 16 cannot capture a structured binding.
        connect(&sampler, &QTimer::timeout, [&counts, window = app.get()] {
            // Appends a text only if it differs from the last one recorded, which keeps the list
            // to the actual changes.
            if (counts.isEmpty() ||
                counts.last() != test::widget<QLabel>(*window, "progress_text")->text()) {
                counts << test::widget<QLabel>(*window, "progress_text")->text();
            }
        });
        // An interval of 0 fires whenever the event loop is idle. Started before _convert(), the
        // sampler also sees the first text of the run.
        sampler.start(0);
        app->_convert();
        // The metadata dialog is answered inside _convert(), which then returns while the batch is
        // still working. The busy state can therefore be checked right here, before the event loop
        // is entered again.
        QVERIFY(app->is_converting());
        QCOMPARE(test::widget<QPushButton>(*app, "convert")->text(), QString(" Läuft …"));
        QVERIFY(!test::widget<QPushButton>(*app, "convert")->isEnabled());
        wait_for_the_end(*app);
        sampler.stop();

        // Both sides are compared as JSON text, so a mismatch prints the proposals and the
        // expected values in full.
        QCOMPARE(QString::fromStdString(proposed.dump()), QString::fromStdString(Json{
                                                              {"artist", "Gemeindechor"},
                                                              {"cover", cover_.toStdString()},
                                                              {"date", "260406Mo"},
                                                              {"event", "Ostermontag"},
                                                              {"album", "06.04.2026 Ostermontag"},
                                                              {"year", "2026"},
                                                              {"type",
                                                               "Gottesdienst"}}.dump()));

        const QString export_folder = "gottesdienste/260406Mo Ostermontag";
        // The subfolder Teil2 is kept below the export folder, and the unreadable file leaves
        // nothing behind there.
        QCOMPARE(files_below(export_folder),
                 (QStringList{"01 Eingang.mp3", "02 Predigt.mp3", "Teil2/03 Lied.mp3"}));
        QCOMPARE(test::read_id3(export_folder + "/Teil2/03 Lied.mp3").text("TRCK"), QString("3"));
        QCOMPARE(test::read_id3(export_folder + "/01 Eingang.mp3").pictures.size(), 1);

        const QStringList statuses{test::rows(*app)->status(0), test::rows(*app)->status(1),
                                   test::rows(*app)->status(2), test::rows(*app)->status(3)};
        QCOMPARE(statuses, (QStringList{"Fertig", "Fertig", "Fertig", "Fehler"}));
        // The part before " / " is the number of finished files, so "3 / 4" gives 3. A text
        // without the separator, such as "3 von 4 konvertiert, 1 Fehler", is taken whole, converts
        // to 0 and passes. What is checked is that no count goes beyond the four files.
        for (const QString& count : counts) {
            QVERIFY2(count.isEmpty() || count == "Konvertierung gestartet …" ||
                         count.section(" / ", 0, 0).toInt() <= 4,
                     qPrintable(count));
        }
        // After the summary the failure stays in sight, in the error colour.
        QCOMPARE(status_line(*app)->text(), QString("3 von 4 konvertiert, 1 Fehler"));
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(config::T().error));
        QCOMPARE(test::widget<QLabel>(*app, "progress_text")->text(),
                 QString("3 von 4 konvertiert, 1 Fehler"));
        // The failed file does not fill its share of the bar: three of four files leave it at
        // three quarters of its maximum.
        QCOMPARE(test::widget<QProgressBar>(*app, "total_bar")->value(),
                 test::widget<QProgressBar>(*app, "total_bar")->maximum() * 3 / 4);
        QVERIFY(test::widget<QPushButton>(*app, "convert")->isEnabled());
        QCOMPARE(test::widget<QPushButton>(*app, "convert")->text(), QString(" Konvertieren"));

        // Below a relative export base, but stored absolute: the history view finds the
        // folder from any working folder.
        const QString stored_folder =
            QDir::toNativeSeparators(QDir::current().filePath(export_folder));
        // New entries are appended, so back() is the run that has just ended, whatever earlier
        // tests recorded.
        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        const Json& entry = history.back();
        QCOMPARE(QString::fromStdString(entry["ordner"]), stored_folder);
        QCOMPARE(entry["dateien"].size(), size_t(3));
        QCOMPARE(json_text(config::load_settings(), "last_export_dir", {}), stored_folder);

        // The failed row: error colour, nothing written so an empty bar, the reason on the row.
        const QString reason = "Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt.";
        QCOMPARE(test::rows(*app)->status_color(3), QColor(config::T().error));
        QVERIFY(test::rows(*app)->status_color(3) != test::rows(*app)->status_color(0));
        QCOMPARE(test::rows(*app)->progress(3), 0.0);
        // The reason reaches the user through the tooltip role of the row.
        QCOMPARE(test::rows(*app)->data(test::rows(*app)->index(3), Qt::ToolTipRole).toString(),
                 reason);
        QCOMPARE(test::rows(*app)->progress(0), 1.0);
        // A converted row without a note gives an invalid QVariant rather than an empty text, and
        // so Qt shows no tooltip.
        QVERIFY(!test::rows(*app)->data(test::rows(*app)->index(0), Qt::ToolTipRole).isValid());

        // The summary names the folder in full and opens it on request.
        const QString absolute_folder =
            QDir::toNativeSeparators(QDir::current().filePath(export_folder));
        QCOMPARE(summary.title, QString("Fertig – 1 Datei fehlgeschlagen"));
        QCOMPARE(summary.head, QString("3 von 4 Dateien konvertiert, 1 Datei fehlgeschlagen:"));
        QCOMPARE(summary.failures,
                 QStringList{"04 Notiz.wav: Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) "
                             "fehlt."});
        QVERIFY(summary.failures_wrap);
        QCOMPARE(summary.default_button, QString("Nein"));
        QCOMPARE(summary.folder, "Export-Ordner:\n" + absolute_folder);
        // Filled because this test asked the summary script to press the folder button. The
        // comparison with a list of one also shows that the folder was opened once.
        QCOMPARE(dialogs->shown_folders, QStringList{absolute_folder});
        // The settings file outlives the test. Without this the artist and the cover would be
        // proposed in the tests that follow.
        config::save_settings(config::DEFAULT_SETTINGS());
    }

    // A recording a recorder split into parts is one row; the dialog offers to keep its
    // parts apart, and then each part is a row of its own and converts on its own. A list
    // without such recordings is not asked.
    void parts_of_a_recording_kept_apart() {
        const QString card = work_.filePath("Karte");
        // The last argument grows by 44100 from file to file, which is one second at 44100 samples
        // per second. With a length of 1.0 s each part begins exactly where the one before it
        // ends.
        test::make_timed_part(card + "/ZOOM0001.WAV", 1.0, 44100 * 3600);
        test::make_timed_part(card + "/ZOOM0002.WAV", 1.0, 44100 * 3601);
        test::make_timed_part(card + "/ZOOM0003.WAV", 1.0, 44100 * 3602);
        make_wav_in(card + "/Zwischenspiel.wav");
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(card);
        app->_pick_folder();
        gui::FileListModel* rows = test::rows(*app);
        // Four files make two rows: the three joined parts and the recording that stands alone.
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->data(rows->index(0), Qt::DisplayRole).toString(),
                 QString("ZOOM0001.WAV + 2 Teile"));
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), QString("2 Dateien"));

        bool offered = false;
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& dialog) {
            // The box pointer is null when the list has no split recording, so it is tested before
            // it is used. The value is read before the box is cleared, which shows that joining is
            // the default.
            offered = dialog.join_parts_box && dialog.join_parts_box->isChecked();
            if (dialog.join_parts_box) {
                dialog.join_parts_box->setChecked(false);
            }
            choose_type(dialog, "Sonstiges");
        }));
        convert_into_aus(*dialogs, *app);
        QVERIFY(offered);
        QCOMPARE(files_below("aus"), (QStringList{"ZOOM0001.mp3", "ZOOM0002.mp3", "ZOOM0003.mp3",
                                                  "Zwischenspiel.mp3"}));
        // The model has been split in place: the pointer taken before the run now shows one row
        // per part plus the separate recording.
        QCOMPARE(rows->rowCount(), 4);
        for (int row = 0; row < rows->rowCount(); ++row) {
            QCOMPARE(rows->status(row), QString("Fertig"));
        }
        QCOMPARE(test::read_id3("aus/ZOOM0003.mp3").text("TRCK"), QString("3"));

        // Now one row per file: nothing left to ask.
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            // The flag is still true from the first run. It becomes false only if this script
            // really runs and finds no box, so a dialog that does not open fails the test as well.
            offered = static_cast<MetadataDialog&>(dialog).join_parts_box != nullptr;
            return false;
        });
        app->_convert();
        QVERIFY(!offered);
    }

    // However many files fail, the summary lists each with its reason, in a list that
    // scrolls rather than growing past the screen.
    void every_failure_is_listed_and_scrolls() {
        constexpr int FAILURES = 12;
        auto [dialogs, app] = ready_window();
        QStringList picked;
        for (int i = 1; i <= FAILURES; ++i) {
            // The number is padded to two digits, giving f01.wav to f12.wav, so that twelve
            // different names are listed.
            picked << work_.filePath(QString("kaputt/f%1.wav").arg(i, 2, 10, QChar('0')));
            write_file(picked.last(), "kein Audio");
        }
        dialogs->files.enqueue(picked);
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary));
        app->_convert();
        wait_for_the_end(*app);
        QCOMPARE(summary.title, QString("Fertig – 12 Dateien fehlgeschlagen"));
        QCOMPARE(summary.head, QString("0 von 12 Dateien konvertiert, 12 Dateien fehlgeschlagen:"));
        // All twelve, in the order they finished, each name once.
        QCOMPARE(QSet<QString>(summary.failures.begin(), summary.failures.end()).size(), FAILURES);
        for (const QString& line : summary.failures) {
            // The reason has a colon of its own, so the name is what stands before the first one:
            // "f01.wav: Keine lesbare WAV-Datei: Der …" gives "f01.wav".
            const QString name = line.section(':', 0, 0);
            QCOMPARE(line, name + ": Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt.");
        }
        QVERIFY(summary.failures_scroll);
        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        // A run in which nothing succeeded still writes a history entry, with an empty list of
        // files.
        QVERIFY(history.back()["dateien"] == Json::array());
    }

    // The first text of a row is its display name; the values for the columns follow it. An empty
    // warning means that no message at all is expected.
    void preconditions_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("warning");
        // " Konvertieren" is unavailable then; a call all the same asks nothing.
        QTest::newRow("no files") << "no files"
                                  << "";
        QTest::newRow("ffmpeg missing") << "ffmpeg missing"
                                        << "FFmpeg wurde nicht gefunden. Bitte FFmpeg "
                                           "installieren oder neben das Programm legen.";
        QTest::newRow("run going") << "running"
                                   << "";
    }

    // One metadata script is queued before the click. If it is still there afterwards, the
    // conversion was turned down before the dialog opened.
    void preconditions() {
        QFETCH(QString, situation);
        QFETCH(QString, warning);
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        if (situation == "ffmpeg missing") {
            // An empty folder as the whole PATH hides an installed FFmpeg. This has to be set
            // before the window is built, because the search begins at start-up.
            qputenv("PATH", empty.path().toLocal8Bit());
        }
        // The batch passed here goes on until it is told to stop, which keeps the "running" case
        // busy for the length of the test. In the missing case ffmpeg_ready() would not become
        // true, so the wait below watches the status text instead.
        auto [dialogs, app] =
            test::make_window(gui::make_update_service(), test::batch_until_stopped);
        // The search at start-up has ended, with or without FFmpeg.
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::widget<QLabel>(*app, "status")->text().startsWith("FFmpeg wird"), 30000);
        if (situation != "no files") {
            dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
            app->_pick_files();
        }
        if (situation == "running") {
            // Starts the batch without the metadata dialog, so the queued script is not used up
            // before _convert() is called.
            test::start_run(*app);
        }
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        // Restored before the checks, because a failing QCOMPARE leaves the test at once and later
        // tests would then run without FFmpeg.
        qputenv("PATH", saved_path);
        QCOMPARE(dialogs->dialog_scripts.size(), 1); // no dialog opened
        QCOMPARE(dialogs->messages.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QCOMPARE(dialogs->messages[0].kind, QString("warning"));
            QCOMPARE(dialogs->messages[0].text, warning);
        }
    }

    // While a long sermon converts the overall bar moves with the seconds of audio: a song of
    // 60 s and half of the 300 s sermon are 210 of the run's 480 s, where counting files
    // would show a quarter.
    void overall_bar_follows_the_audio() {
        // The batch works outside the test's own thread, and the semaphore tells when both reports
        // have been made. It is declared before the window and thus destroyed after it, as the
        // batch refers to it.
        QSemaphore reported;
        auto [dialogs, app] = test::make_window(
            gui::make_update_service(),
            [&](const converter::BatchRequest& request, const converter::ProgressCallback& progress,
                const converter::CompletionCallback& done, std::stop_token stop,
                const converter::DurationsCallback& durations) {
                // One duration per entry, in the order of the request: index 0 is the sermon of
                // 300 s, indexes 1 to 3 are songs of 60 s.
                durations({300, 60, 60, 60});
                progress(1, 100, "Lied 1.mp3", converter::Outcome::ok);
                // No outcome means the file is still being converted. The bar takes 50 percent of
                // its 300 s into account, while the counter leaves it out.
                progress(0, 50, "Predigt", std::nullopt);
                reported.release();
                // Holds the run in this state. If the batch returned, the bar would move on to its
                // final value before the test could look.
                test::batch_until_stopped(request, progress, done, stop, durations);
            });
        converter::BatchRequest request;
        for (const QString& name : QStringList{"Predigt", "Lied 1", "Lied 2", "Lied 3"}) {
            request.entries.append({work_.filePath(name + ".wav"), QString()});
        }
        test::start_run(*app, request);
        QVERIFY(reported.tryAcquire(1, 10000));
        // The finished song gives 60 s and half the sermon 150 s, so 210 / 480 = 0.4375. Scaled to
        // 1000 that is 437.5, cut to 437. The reports arrive through the event loop, hence the
        // waiting comparison.
        QTRY_COMPARE(test::widget<QProgressBar>(*app, "total_bar")->value(), 437); // of 1000
        // The text counts finished files, so the half-converted sermon does not appear in it.
        QCOMPARE(test::widget<QLabel>(*app, "progress_text")->text(), QString("1 / 4"));
    }

    // A cover that exists but cannot be embedded is explained in German when the dialog is
    // confirmed; the dialog stays open for a correction and nothing is created.
    void unusable_cover_is_explained_at_the_dialog_data() { test::unusable_cover_rows(false); }

    // Enters the bad cover in the open dialog and presses start. The refusal has to come from the
    // dialog itself, before any export folder is made.
    void unusable_cover_is_explained_at_the_dialog() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // Not every machine can produce every kind of unusable file; such a row is skipped with
        // its reason instead of failing.
        if (const QString reason = test::unusable_cover_missing_reason(kind); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        // The cover lies outside the working folder, which must be found empty at the end.
        const QTemporaryDir folder;
        const QString cover = test::make_unusable_cover(folder.path(), kind);
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        // Starts as true, so the test also fails if the dialog does not open and the script does
        // not run.
        bool accepted = true;
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            auto& meta = static_cast<MetadataDialog&>(dialog);
            meta.cover_entry->setText(cover);
            meta.start_button->click();
            accepted = meta.result() == QDialog::Accepted;
            return false; // the user gives up after reading the warning
        });
        app->_convert();

        QVERIFY(!accepted);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].kind, QString("warning"));
        QVERIFY2(dialogs->messages[0].text.startsWith("Das Cover-Bild " + message),
                 qPrintable(dialogs->messages[0].text));
        // The working folder is also the home folder, so an export folder made too early would be
        // listed here.
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // FFmpeg installed while the program runs: the next " Konvertieren" finds it.
    void ffmpeg_looked_for_again_on_the_next_click() {
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        // Set before the window is built, so that the search at start-up finds nothing.
        qputenv("PATH", empty.path().toLocal8Bit());
        auto [dialogs, app] = test::make_window();
        // Waits for the error text, since ffmpeg_ready() would not become true here.
        QTRY_VERIFY_WITH_TIMEOUT(status_line(*app)->text().startsWith("FFmpeg-Fehler"), 30000);
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        // This one script serves as a probe for both clicks: it stays in the queue while FFmpeg is
        // missing and is taken once the metadata dialog opens.
        dialogs->dialog_scripts.enqueue([](QDialog&) { return false; });
        app->_convert();
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].title, QString("FFmpeg"));
        QVERIFY(dialogs->messages[0].text.startsWith("FFmpeg wurde nicht gefunden."));
        QCOMPARE(dialogs->dialog_scripts.size(), 1); // no metadata dialog

        qputenv("PATH", saved_path); // installed meanwhile
        app->_convert();
        QCOMPARE(dialogs->dialog_scripts.size(), 0); // the metadata dialog opened
        // Still the one message from the first click: the second search succeeded and gave no new
        // warning.
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(status_line(*app)->text(), QString("Bereit"));
        QVERIFY(app->ffmpeg_ready());
    }

    // Enter in any entry confirms like " Konvertieren starten", Escape cancels; the cover
    // picker opens from its button only.
    void metadata_dialog_keys_data() {
        // Return and the keypad's Enter are different keys in Qt, so both appear. The cover row
        // matters most, because a picker button next to the entry could take Enter for itself.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("enter in the artist") << "artist" << int(Qt::Key_Return) << true;
        QTest::newRow("enter in the cover") << "cover" << int(Qt::Key_Return) << true;
        QTest::newRow("keypad enter in the event") << "event" << int(Qt::Key_Enter) << true;
        QTest::newRow("escape in the year") << "year" << int(Qt::Key_Escape) << false;
    }

    // Opens the dialog directly, without _convert(), sends one key to one entry and looks at the
    // outcome.
    void metadata_dialog_keys() {
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(bool, accepted);
        auto [dialogs, app] = ready_window();
        // A prepared answer for the cover picker. Nobody should take it: if it is still queued at
        // the end, the key did not open the picker.
        dialogs->file.enqueue(cover_);
        const icons::IconSet icons;
        // The proposals are given by hand, so this test does not depend on a picked folder or its
        // name.
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.artist = "Chor", .type = "Gottesdienst", .date_part = "260406Mo"},
                              true, config::load_settings(), {});
        // show() returns at once, unlike exec(), so the test can go on and press keys in the open
        // dialog.
        dialog.show();
        const QMap<QString, QLineEdit*> entries{{"artist", dialog.artist_entry},
                                                {"cover", dialog.cover_entry},
                                                {"event", dialog.event_entry},
                                                {"year", dialog.year_entry}};
        QLineEdit* focused = entries.value(entry);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key(key));
        // Accepting and rejecting both hide a QDialog, so this holds for either key; the next
        // comparison tells the two apart.
        QCOMPARE(dialog.isVisible(), false);
        QCOMPARE(dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(dialogs->file.size(), 1); // the cover picker was not asked
        // record() holds a value only after the dialog was accepted. It must be tested before the
        // artist is read from it.
        QCOMPARE(dialog.record().has_value(), accepted);
        if (accepted) {
            QCOMPARE(dialog.record()->artist, QString("Chor"));
        }
    }

    // The type comes from the chosen button, whatever its label shows: an accelerator or a
    // blank in the visible text does not reach the record.
    void metadata_type_by_button_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("accelerator") << "&Hochzeit";
        QTest::newRow("leading blank") << " Hochzeit";
        QTest::newRow("another word") << "Trauung";
    }

    // Changes nothing but the text of the checked button and then confirms. The record still has
    // to say "Hochzeit", which it could not if it were read from the label.
    void metadata_type_by_button() {
        QFETCH(QString, label);
        auto [dialogs, app] = ready_window();
        const icons::IconSet icons;
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.type = "Hochzeit", .date_part = "260406Mo"}, true,
                              config::load_settings(), {});
        // The button was checked by the dialog itself, from the type it was given.
        QAbstractButton* chosen = dialog.type_group->checkedButton();
        QVERIFY(chosen);
        chosen->setText(label);
        dialog.start_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.record());
        QCOMPARE(dialog.record()->type, QString("Hochzeit"));
    }

    // Recordings without channel positions get a row per channel count once the list is
    // read, none for a stereo recording; the remembered choice is selected. The answers go
    // to the run and are remembered; "alle" mixes every channel though another choice was
    // remembered, and forgets it.
    void channel_choice_rows_reach_the_run() {
        // Plays the part of an earlier run that used channel 5 of a recording with 16 channels.
        config::save_settings(config::channel_choice_change(16, "5"));
        QList<int> tones;
        // Gives every channel its own tone in steps of 120: 300, 420, 540 and so on up to 300 +
        // 120 * 15 = 2100. From the tones found in the output one can tell which channels went
        // into it.
        for (int channel = 0; channel < 16; ++channel) {
            tones << 300 + 120 * channel;
        }
        const QString desk = work_.filePath("Pult");
        make_wav_in(desk + "/Zeugnis.wav");
        test::make_desk_wav(desk + "/Mehrspur4.wav", tones.mid(0, 4));
        test::make_desk_wav(desk + "/Mehrspur16.wav", tones);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(desk);
        app->_pick_folder();

        QMap<int, QString> shown;
        QString accessible_name;
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& dialog) {
            // The rows appear once the list has been read, which may be after the dialog opens, so
            // the comparison waits. Only the counts 4 and 16 may come up; the third recording has
            // no row.
            QTRY_COMPARE(dialog.channel_menus.keys(), (QList<int>{4, 16}));
            for (auto menu = dialog.channel_menus.begin(); menu != dialog.channel_menus.end();
                 ++menu) {
                // Noted before the choices are changed below, so it shows what the dialog
                // proposed: "alle" for 4 channels and the remembered "5" for 16.
                shown.insert(menu.key(), menu.value()->currentText());
                QVERIFY(!menu.value()->toolTip().isEmpty());
            }
            accessible_name = dialog.channel_menus.value(4)->accessibleName();
            dialog.channel_menus.value(4)->setCurrentText("3+4");
            dialog.channel_menus.value(16)->setCurrentText("alle");
            choose_type(dialog, "Sonstiges");
        }));
        convert_into_aus(*dialogs, *app);
        QCOMPARE(shown, (QMap<int, QString>{{4, "alle"}, {16, "5"}}));
        QCOMPARE(accessible_name, QString("4 Kanäle ohne Zuordnung:"));
        QCOMPARE(files_below("aus"),
                 (QStringList{"Mehrspur16.mp3", "Mehrspur4.mp3", "Zeugnis.mp3"}));

        // The first index is the output channel, the second the tone. With "3+4" the first output
        // channel has to carry tone 2 and the second tone 3, both counted from zero.
        const QList<QList<double>> chosen = test::tone_levels("aus/Mehrspur4.mp3", tones.mid(0, 4));
        QVERIFY(chosen[0][2] > 0.1 && chosen[1][3] > 0.1);
        // The channels that were not chosen have to be at least a hundred times weaker. Comparing
        // levels rather than asking for zero leaves room for what the MP3 encoding adds.
        QVERIFY(chosen[0][0] < chosen[0][2] / 100 && chosen[1][1] < chosen[1][3] / 100);
        // In the mix even the outermost channels have to be heard: the first tone in the first
        // output channel and the sixteenth in the second.
        const QList<QList<double>> mixed = test::tone_levels("aus/Mehrspur16.mp3", tones);
        QVERIFY(mixed[0][0] > 0.01 && mixed[1][15] > 0.01);
        // "alle" is stored as an empty text. It replaces the "5" from the beginning, so the next
        // dialog does not propose channel 5 again.
        QCOMPARE(config::read_channel_choices(config::load_settings()),
                 (QMap<int, QString>{{4, "3+4"}, {16, ""}}));
        config::save_settings(config::DEFAULT_SETTINGS());
    }

    // A choice of a channel the recordings do not have, or of no channel at all, is refused
    // when the run is started, with the reason below the rows; once corrected, Enter in the
    // choice starts the run with it.
    void channel_choice_refused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        // Both numbers are well formed, but 17 is above the 16 channels of the recording. The
        // second row fails earlier, since the comma cannot be read as a choice.
        QTest::newRow("missing channel")
            << "15+17"
            << "Kanal 17 gibt es nicht: Die Aufnahme hat 16 Kanäle (1 bis 16).";
        QTest::newRow("no channel") << "1,2"
                                    << "Ungültige Kanalauswahl \"1,2\".";
    }

    // Tries a wrong choice first and corrects it in the same dialog, so the hint has to appear and
    // to go away again.
    void channel_choice_refused() {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        auto [dialogs, app] = ready_window();
        const icons::IconSet icons;
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.type = "Gottesdienst", .date_part = "260406Mo"}, true,
                              config::load_settings(), {});
        dialog.show();
        // Stands in for the reading of the list: the dialog is told directly that there are
        // recordings with 16 channels.
        dialog.show_channel_counts({16});
        QComboBox* menu = dialog.channel_menus.value(16);
        QVERIFY(menu);
        // The menu can be edited, so this text need not be among its items.
        menu->setCurrentText(typed);
        dialog.start_button->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.record());
        QVERIFY(dialog.channel_hint->isVisible());
        // Only the beginning is compared; the hint may add more after the reason.
        QVERIFY2(dialog.channel_hint->text().startsWith(reason),
                 qPrintable(dialog.channel_hint->text()));

        menu->setCurrentText("15+16");
        // The hint disappears with the change itself, before the run is started again.
        QVERIFY(!dialog.channel_hint->isVisible());
        QTest::keyClick(menu->lineEdit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.channel_choices(), (QMap<int, QString>{{16, "15+16"}}));
    }

    void cancelling_creates_and_saves_nothing_data() {
        QTest::addColumn<bool>("at_folder_dialog");
        QTest::newRow("metadata dialog") << false;
        QTest::newRow("export folder dialog") << true;
    }

    // Cancels at one of two points, in the metadata dialog or in the folder picker after it, and
    // compares the settings file byte by byte with its state before the attempt.
    void cancelling_creates_and_saves_nothing() {
        QFETCH(bool, at_folder_dialog);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();
        // The pick stores where it was made; cancelling the run must store nothing more.
        const QByteArray settings_before = read_file(config::SETTINGS_FILE());
        if (at_folder_dialog) {
            // "Sonstiges" makes the window ask for a folder. The pick above has already used the
            // one queued folder, so this picker finds nothing and counts as cancelled.
            dialogs->dialog_scripts.enqueue(
                confirm([](MetadataDialog& d) { choose_type(d, "Sonstiges"); }));
        } else {
            dialogs->dialog_scripts.enqueue([](QDialog&) { return false; });
        }
        app->_convert();
        QVERIFY(!app->is_converting());
        // The first title belongs to _pick_folder() and is cut off. What remains are the pickers
        // the conversion opened: one for "Sonstiges", none if the metadata dialog was cancelled.
        QCOMPARE(dialogs->folder_titles.mid(1),
                 at_folder_dialog ? QStringList{"Export-Ordner wählen"} : QStringList{});
        QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(read_file(config::SETTINGS_FILE()), settings_before);
    }

    // For "Sonstiges" the chosen folder is the destination itself. The output lies directly in it,
    // without a folder for date and event in between.
    void other_type_writes_into_the_chosen_folder() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/Teil2/03 Lied.wav"});
        app->_pick_files();
        const QString chosen = QDir::current().filePath("eigener Ordner");
        QDir().mkpath(chosen);
        dialogs->folders.enqueue(chosen);
        dialogs->dialog_scripts.enqueue(
            confirm([](MetadataDialog& d) { choose_type(d, "Sonstiges"); }));
        app->_convert();
        wait_for_the_end(*app);
        QCOMPARE(files_below(chosen), QStringList{"03 Lied.mp3"});
    }

    // Two recordings of one name in different sub-folders; only the second fails, and only
    // its row may show it.
    void failure_marks_its_own_row() {
        const QString root = work_.filePath("doppelt");
        make_wav_in(root + "/A/Predigt.wav");
        write_file(root + "/B/Predigt.wav", "kein Audio");
        auto [dialogs, app] = ready_window();
        // Picked one by one, the two keep the picker's order: the failing one is second.
        dialogs->files.enqueue({root + "/A/Predigt.wav", root + "/B/Predigt.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        wait_for_the_end(*app);
        QCOMPARE(test::rows(*app)->status(0), QString("Fertig"));
        // Both rows have the same file name, so a lookup by name would find the first one. The
        // failure has to be assigned by the position in the list.
        QCOMPARE(test::rows(*app)->status(1), QString("Fehler"));
    }

    // While the metadata dialog of one attempt is open, " Konvertieren" starts nothing.
    void one_attempt_at_a_time() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        App* window = app.get();
        ScriptedDialogs* script = dialogs;
        int dialogs_opened = 0;
        dialogs->dialog_scripts.enqueue([&](QDialog&) {
            ++dialogs_opened;
            // Queued from inside the first dialog. It runs, and raises the counter to 2, only if
            // the second click opens another dialog; otherwise it stays in the queue unused.
            script->dialog_scripts.enqueue([&](QDialog&) {
                ++dialogs_opened;
                return false;
            });
            window->_convert(); // a second click while the dialog is open
            return false;
        });
        app->_convert();
        QCOMPARE(dialogs_opened, 1);
        QVERIFY(!app->is_converting());
    }

    void pickers_disabled_during_a_run() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        QList<QPushButton*> pickers;
        // The two buttons are found by their visible text, which begins with a blank.
        for (QPushButton* button : app->findChildren<QPushButton*>()) {
            if (button->text() == " Dateien" || button->text() == " Ordner") {
                pickers << button;
            }
        }
        // Guards the indexes below: with fewer than two buttons found, pickers[1] would reach past
        // the end of the list.
        QCOMPARE(pickers.size(), 2);
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        // Checked straight after _convert(), before the event loop could deliver the end of the
        // run.
        QVERIFY(!pickers[0]->isEnabled() && !pickers[1]->isEnabled());
        wait_for_the_end(*app);
        QVERIFY(pickers[0]->isEnabled() && pickers[1]->isEnabled());
    }

    void export_folder_or_settings_that_cannot_be_written_data() {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("message_start");
        QTest::newRow("export folder") << "folder"
                                       << "Der Export-Ordner ";
        QTest::newRow("settings.json") << "settings"
                                       << "Die Datei ";
    }

    // Puts an obstacle in the way of one of the two places and expects a single error message
    // instead of a run that starts halfway.
    void export_folder_or_settings_that_cannot_be_written() {
        QFETCH(QString, blocked);
        QFETCH(QString, message_start);
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        if (blocked == "folder") {
            // A file with the name of the export base, in the folder that is also the home folder,
            // keeps the folder from being created.
            write_file("gottesdienste", "eine Datei im Weg");
        } else {
            QFile::remove(config::SETTINGS_FILE());
            QDir().mkpath(config::SETTINGS_FILE()); // a folder where the file belongs
        }
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        // Clears the settings path before the checks, so that a failing comparison does not leave
        // a folder there for later tests. In the other row the path is no folder, rmdir fails, and
        // the settings stay untouched.
        QDir().rmdir(config::SETTINGS_FILE());
        QVERIFY(!app->is_converting());
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].kind, QString("error"));
        QVERIFY2(dialogs->messages[0].text.startsWith(message_start),
                 qPrintable(dialogs->messages[0].text));
        // The row still waits: the error came before the run was started.
        QCOMPARE(test::rows(*app)->status(0), QString("Wartet"));
    }

    // FFmpeg disappears between start-up and the click, so the batch cannot convert anything. The
    // window has to find its way back to idle, with the reason in the status line; no summary
    // script is queued for this run.
    void batch_without_completion_returns_to_idle() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        // Changed after ready_window(), so the window still believes FFmpeg is there and starts
        // the batch.
        qputenv("PATH", empty.path().toLocal8Bit()); // FFmpeg is gone since start-up
        app->_convert();
        QTRY_VERIFY_WITH_TIMEOUT(!app->is_converting(), 30000);
        // Restored after the wait, because the batch needs to see the empty PATH, and before the
        // checks, which may leave the test early.
        qputenv("PATH", saved_path);
        QVERIFY(
            status_line(*app)->text().startsWith("FFmpeg-Fehler: FFmpeg wurde nicht gefunden."));
        QVERIFY(test::widget<QPushButton>(*app, "convert")->isEnabled());
    }

    // Earlier entries are never written over: an unreadable history is moved aside, and the
    // summary says where to.
    void unreadable_history_is_moved_aside_and_reported() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        // The history is shared with the other tests, so its content is kept and written back at
        // the end.
        const QByteArray history = read_file(config::HISTORY_FILE());
        // JSON cut off in the middle of an entry, which no parser accepts.
        write_file(config::HISTORY_FILE(), "[{\"datum\": ");
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary));
        app->_convert();
        wait_for_the_end(*app);
        // Matches the whole note and captures the path of the moved file. Its ending is a run of
        // digits and hyphens that differs from one run to the next, so the pattern leaves it open.
        const QRegularExpressionMatch moved =
            QRegularExpression("^Der bisherige Verlauf war unlesbar und wurde nach (.*history\\."
                               "json\\.unlesbar-[-0-9]+) verschoben; ein neuer Verlauf wurde "
                               "begonnen\\.$")
                .match(summary.notes);
        QVERIFY2(moved.hasMatch(), qPrintable(summary.notes));
        // The damaged text must have been moved byte for byte, not repaired or shortened.
        QCOMPARE(read_file(moved.captured(1)), QByteArray("[{\"datum\": "));
        // The new history starts empty and holds just this run.
        QCOMPARE(Json::parse(read_file(config::HISTORY_FILE()).toStdString()).size(), size_t(1));
        QFile::remove(moved.captured(1));
        write_file(config::HISTORY_FILE(), history);
    }

    // A file converted with a note (its loudness left as recorded) is done, and the summary
    // and the row's tooltip say why.
    void note_on_a_converted_file_is_shown() {
        const QString note =
            "Lautheit nicht angeglichen: Aufnahme ist still oder zu kurz zum Messen";
        // A batch that converts nothing: it reports both files as done and then hands over the
        // converted names, no failures and one note. The last value of the note, 1, is the index
        // of its row.
        const gui::BatchFunction batch =
            [&note](const converter::BatchRequest&, const converter::ProgressCallback& progress,
                    const converter::CompletionCallback& done, std::stop_token,
                    const converter::DurationsCallback&) {
                progress(0, 100, "01 Eingang.mp3", converter::Outcome::ok);
                progress(1, 100, "02 Predigt.mp3", converter::Outcome::ok);
                done({"01 Eingang.mp3", "02 Predigt.mp3"}, {}, {{"02 Predigt.mp3", note, 1}});
            };
        auto [dialogs, app] = test::make_window(gui::make_update_service(), batch);
        const QList<converter::FileEntry> entries{{event_folder_ + "/01 Eingang.wav", {}},
                                                  {event_folder_ + "/02 Predigt.wav", {}}};
        // The picked files and the entries of the request have to agree in order, since the
        // reports refer to rows by index.
        dialogs->files.enqueue({entries[0].full_path, entries[1].full_path});
        app->_pick_files();
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary));
        // Goes straight to the batch without the metadata dialog, so the summary script is the
        // first and only one in the queue.
        test::start_run(*app, {.entries = entries, .export_dir = work_.path()});
        wait_for_the_end(*app);
        gui::FileListModel* rows = test::rows(*app);
        QCOMPARE(rows->status(1), QString("Fertig"));
        // The note appears on the row it names and nowhere else; the status of that row is still
        // "Fertig".
        QCOMPARE(rows->tooltip(1), note);
        QCOMPARE(rows->tooltip(0), QString());
        QCOMPARE(summary.head, QString("2 Dateien konvertiert."));
        QCOMPARE(summary.notes, "02 Predigt.mp3: " + note);
    }

    // The conversion itself succeeds and only the record of it cannot be saved. The summary must
    // count the file as converted and give the problem as a note.
    void history_that_cannot_be_written_is_reported() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        const QByteArray history = read_file(config::HISTORY_FILE());
        QFile::remove(config::HISTORY_FILE());
        // A folder with the name of the history file makes writing it impossible.
        QDir().mkpath(config::HISTORY_FILE());
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary));
        app->_convert();
        wait_for_the_end(*app);
        // The folder has to go before the saved history can be written to the same path. Both
        // happen before the checks, so later tests find the history again.
        QDir().rmdir(config::HISTORY_FILE());
        write_file(config::HISTORY_FILE(), history);
        QCOMPARE(summary.head, QString("1 Datei konvertiert."));
        QVERIFY2(summary.notes.startsWith("Der Verlauf konnte nicht gespeichert werden: "),
                 qPrintable(summary.notes));
    }

    // " Abbrechen" asks nothing and ends the run at once: the running ffmpeg processes end,
    // no further file starts, nothing half-written stays; the file that finished stays and
    // is the only one in the history; the other rows and the summary say "Abgebrochen".
    void stop_button_ends_the_run() {
        Json stored = config::load_settings();
        // The long files start first; with a worker for each, the short one runs beside them
        // and finishes while the three long ones are cut off.
        stored["threads"] = 4;
        config::save_settings(stored);
        const QString root = work_.filePath("abbruch");
        make_wav_in(root + "/01 kurz.wav");
        for (int i = 2; i <= 4; ++i) {
            make_wav_in(root + QString("/0%1 lang.wav").arg(i), 300.0);
        }
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(root);
        app->_pick_folder();
        dialogs->dialog_scripts.enqueue(confirm([](MetadataDialog& d) {
            // The folder's name holds no date or event, so both are entered here. They give the
            // export folder the name used below.
            d.date_entry->setText("261225Fr");
            d.event_entry->setText("Weihnachten");
        }));
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary));
        auto* stop = test::widget<QPushButton>(*app, "stop");
        // isHidden() tells whether the button itself was hidden. isVisible() would be false in any
        // case as long as the window has not been shown.
        QVERIFY(stop->isHidden());
        app->show();
        app->_convert();
        QVERIFY(!stop->isHidden());
        // The row says "Fertig" with the last progress report, a moment before the output
        // takes its name.
        const QString export_folder = "gottesdienste/261225Fr Weihnachten";
        // Waits for two things: the short file is complete under its final name, and a long one
        // has already reported a percentage. Stopping now is sure to meet finished and unfinished
        // work.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(export_folder + "/01 kurz.mp3") &&
                                     test::rows(*app)->status(1).endsWith('%'),
                                 30000);
        // Proves that processes are running at this moment; otherwise the count of 0 after the
        // stop would show nothing.
        QVERIFY(test::ffmpeg_children() > 0);
        stop->click();
        QVERIFY(dialogs->messages.isEmpty()); // asked nothing
        // Disabled directly after the click, so the stop cannot be asked for twice while the run
        // winds down.
        QVERIFY(!stop->isEnabled());
        wait_for_the_end(*app);

        // By the time the run counts as ended its processes are gone as well, not merely told to
        // end.
        QCOMPARE(test::ffmpeg_children(), 0);
        QCOMPARE(files_below(export_folder), QStringList{"01 kurz.mp3"});
        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        QCOMPARE(QString::fromStdString(history.back()["ordner"]),
                 QDir::toNativeSeparators(QDir::current().filePath(export_folder)));
        QVERIFY(history.back()["dateien"] == Json::array({"01 kurz.mp3"}));
        QCOMPARE(test::rows(*app)->status(0), QString("Fertig"));
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(test::rows(*app)->status(row), QString("Abgebrochen"));
            QCOMPARE(test::rows(*app)->status_color(row), QColor(config::T().muted));
            QCOMPARE(test::rows(*app)->progress(row), 0.0);
        }
        QCOMPARE(summary.title, QString("Abgebrochen"));
        QCOMPARE(summary.head,
                 QString("Abgebrochen: 1 Datei vor dem Abbruch konvertiert, 3 nicht."));
        // Files that were cut off are not failures: they appear in the count "3 nicht" but not in
        // the list.
        QCOMPARE(summary.failures, QStringList());
        QCOMPARE(status_line(*app)->text(), QString("Abgebrochen"));
        QCOMPARE(test::widget<QLabel>(*app, "progress_text")->text(),
                 QString("Abgebrochen: 1 von 4 Dateien konvertiert"));
        // After a stop the bar shows the share of files, one of four. By seconds of audio it would
        // be 1 of 901 and practically empty.
        QCOMPARE(test::widget<QProgressBar>(*app, "total_bar")->value(),
                 test::widget<QProgressBar>(*app, "total_bar")->maximum() / 4);
        QVERIFY(stop->isHidden());
        QVERIFY(test::widget<QPushButton>(*app, "convert")->isEnabled());
        config::save_settings(config::DEFAULT_SETTINGS());
    }

    // Each run starts from waiting rows; a new pick clears the last run's overall count.
    void rows_show_each_run_afresh() {
        // Tells the two runs of the same batch function apart: the first ends with a success and a
        // failure, the second is stopped halfway.
        int runs = 0;
        const gui::BatchFunction batch =
            [&runs](const converter::BatchRequest&, const converter::ProgressCallback& progress,
                    const converter::CompletionCallback& done, std::stop_token stop,
                    const converter::DurationsCallback&) {
                if (++runs == 1) {
                    progress(0, 100, "01 Eingang.mp3", converter::Outcome::ok);
                    progress(1, 100, "02 Predigt.wav", converter::Outcome::failed);
                    done({"01 Eingang.mp3"}, {{"02 Predigt.wav", "Kaputt", 1}}, {});
                    return;
                }
                // Gives the first row a percentage to show, while the second gets no report and
                // has to show its fresh state.
                progress(0, 40, "01 Eingang", std::nullopt);
                // Called with empty arguments because only its waiting is needed: it returns when
                // the stop token is triggered, and this batch then makes its own reports.
                test::batch_until_stopped({}, {}, {}, stop, {});
                progress(0, 100, "01 Eingang.wav", converter::Outcome::cancelled);
                progress(1, 100, "02 Predigt.wav", converter::Outcome::cancelled);
                // Stopped files are handed over in the list of failures, marked with the outcome
                // cancelled. That mark is what turns their rows to "Abgebrochen" rather than
                // "Fehler".
                done({},
                     {{"01 Eingang.wav", "abgebrochen", 0, converter::Outcome::cancelled},
                      {"02 Predigt.wav", "abgebrochen", 1, converter::Outcome::cancelled}},
                     {});
            };
        auto [dialogs, app] = test::make_window(gui::make_update_service(), batch);
        const QList<converter::FileEntry> entries{{event_folder_ + "/01 Eingang.wav", {}},
                                                  {event_folder_ + "/02 Predigt.wav", {}}};
        dialogs->files.enqueue({entries[0].full_path, entries[1].full_path});
        app->_pick_files();
        gui::FileListModel* rows = test::rows(*app);
        test::start_run(*app, {.entries = entries, .export_dir = work_.path()});
        wait_for_the_end(*app);
        QCOMPARE(rows->status(0), QString("Fertig"));
        QCOMPARE(rows->status(1), QString("Fehler"));
        QCOMPARE(rows->tooltip(1), QString("Kaputt"));

        test::start_run(*app, {.entries = entries, .export_dir = work_.path()});
        // Checked before the batch has reported anything on this row. "Fehler", its colour and the
        // tooltip "Kaputt" must all have been cleared by the start of the run.
        QCOMPARE(rows->status(1), QString("Wartet"));
        QCOMPARE(rows->status_color(1), QColor(config::T().muted));
        QCOMPARE(rows->tooltip(1), QString());
        QCOMPARE(rows->progress(1), 0.0);
        // The 40 percent are reported by the batch and arrive through the event loop. Waiting for
        // them also makes sure the second run is under way before it is stopped.
        QTRY_COMPARE(rows->status(0), QString("40%"));
        app->_stop_run();
        wait_for_the_end(*app);
        QCOMPARE(rows->status(0), QString("Abgebrochen"));
        QCOMPARE(rows->status(1), QString("Abgebrochen"));

        QCOMPARE(test::widget<QLabel>(*app, "progress_text")->text(),
                 QString("Abgebrochen: 0 von 2 Dateien konvertiert"));
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();
        QCOMPARE(test::widget<QLabel>(*app, "progress_text")->text(), QString());
        QCOMPARE(test::widget<QProgressBar>(*app, "total_bar")->value(), 0);
    }

    // Closing during a run stops it as " Abbrechen" does, and the files that finished before
    // are still recorded in the history.
    void closing_during_a_run_stops_it() {
        Json stored = config::load_settings();
        // As many workers as files, so the short recording does not have to wait for a long one to
        // finish.
        stored["threads"] = 4;
        config::save_settings(stored);
        const QString root = work_.filePath("lang");
        make_wav_in(root + "/0 kurz.wav");
        for (int i = 1; i <= 3; ++i) {
            make_wav_in(root + QString("/lang%1.wav").arg(i), 300.0);
        }
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(root);
        app->_pick_folder();
        dialogs->dialog_scripts.enqueue(confirm([](MetadataDialog& d) {
            d.date_entry->setText("261224Do");
            d.event_entry->setText("Heiligabend");
        }));
        app->show();
        app->_convert();
        const QString export_folder = "gottesdienste/261224Do Heiligabend";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(export_folder + "/0 kurz.mp3") &&
                                     test::rows(*app)->status(1).endsWith('%'),
                                 30000);
        QVERIFY(test::ffmpeg_children() > 0);
        // The answer yes to the question that comes up when the window is closed during a run.
        dialogs->answers.enqueue(true);
        // close() returns true only if the window agreed to close. The checks below follow without
        // any waiting, so the run has to be over and recorded when close() returns.
        QVERIFY(app->close());
        QCOMPARE(test::ffmpeg_children(), 0);
        QCOMPARE(files_below(export_folder), QStringList{"0 kurz.mp3"});
        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        QVERIFY(history.back()["dateien"] == Json::array({"0 kurz.mp3"}));
        config::save_settings(config::DEFAULT_SETTINGS());
    }

    // A "recording" on which FFprobe waits for ever (a playlist naming a pipe): " Abbrechen"
    // and closing the window both end the run at once, and a run that converted nothing
    // leaves no history entry.
    void probe_that_never_answers_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow(" Abbrechen") << false;
        QTest::newRow("closing the window") << true;
    }

    // Uses a recording that keeps FFprobe waiting. A stop that relied on the process ending by
    // itself would not come to an end here.
    void probe_that_never_answers() {
        QFETCH(bool, close);
        // Named pipes are not available on every system; the test is skipped with the reason where
        // they are missing.
        if (const QString reason = test::system::fifos_missing_reason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        // The flag becomes part of the name, haengt0 or haengt1, so that each row gets its own
        // folder.
        const QString folder = work_.filePath(QString("haengt%1").arg(close));
        QDir().mkpath(folder);
        const QString recording = test::make_hanging_recording(folder, "Predigt.wav");
        const QByteArray history_before = read_file(config::HISTORY_FILE());
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({recording});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        app->show();
        app->_convert();
        // Only from here on is the run really stuck in FFprobe, which is the state both ways of
        // ending it have to cope with.
        QTRY_VERIFY_WITH_TIMEOUT(test::ffmpeg_children("ffprobe") > 0, 30000);
        if (close) {
            dialogs->answers.enqueue(true);
            QVERIFY(app->close());
        } else {
            test::widget<QPushButton>(*app, "stop")->click();
            wait_for_the_end(*app);
            QCOMPARE(test::rows(*app)->status(0), QString("Abgebrochen"));
            QCOMPARE(status_line(*app)->text(), QString("Abgebrochen"));
        }
        QCOMPARE(test::ffmpeg_children("ffprobe"), 0);
        // Byte by byte the same as before: not even an entry with an empty list of files was
        // added.
        QCOMPARE(read_file(config::HISTORY_FILE()), history_before);
    }

    // Album and Jahr follow the day of a valid Datum and the Veranstaltung at every edit, until
    // the user edits them by hand; while Datum is not valid, today's day is proposed.
    void album_and_year_follow_the_date_data() {
        QTest::addColumn<QStringList>("edits"); // "field=text", typed in that order
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("year");
        QTest::newRow("as proposed") << QStringList{} << "06.04.2026 Ostermontag"
                                     << "2026";
        QTest::newRow("Datum edited") << QStringList{"date=251224Mi"} << "24.12.2025 Ostermontag"
                                      << "2025";
        QTest::newRow("Veranstaltung edited")
            << QStringList{"event=Osterfest"} << "06.04.2026 Osterfest"
            << "2026";
        // "6.4.26" is no valid date part, so the day falls back to the one the test passes as
        // today, 8 January 2027. Album and year both follow it.
        QTest::newRow("Datum not valid: today")
            << QStringList{"date=6.4.26"} << "08.01.2027 Ostermontag"
            << "2027";
        // An edit by hand detaches only the field it was made in: the album stays as typed while
        // the year still moves on to 2025. The next row shows the reverse.
        QTest::newRow("Album by hand stays")
            << QStringList{"album=Ostern am See", "date=251224Mi", "event=Fest"} << "Ostern am See"
            << "2025";
        QTest::newRow("Jahr by hand stays")
            << QStringList{"year=2024", "date=251224Mi"} << "24.12.2025 Ostermontag"
            << "2024";
    }

    // Types the edits of a row one after the other and looks at the two dependent fields at the
    // end.
    void album_and_year_follow_the_date() {
        QFETCH(QStringList, edits);
        QFETCH(QString, album);
        QFETCH(QString, year);
        auto [dialogs, app] = test::make_window();
        const icons::IconSet icons;
        // The last argument fixes the day taken as today. Without it the row with the invalid date
        // would expect something else every day.
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.album = "06.04.2026 Ostermontag",
                               .year = "2026",
                               .type = "Gottesdienst",
                               .event = "Ostermontag",
                               .date_part = "260406Mo"},
                              true, config::load_settings(), {}, QDate(2027, 1, 8));
        const QMap<QString, QLineEdit*> entries{{"date", dialog.date_entry},
                                                {"event", dialog.event_entry},
                                                {"album", dialog.album_entry},
                                                {"year", dialog.year_entry}};
        for (const QString& edit : edits) {
            QLineEdit* entry = entries.value(edit.section('=', 0, 0));
            // Selecting the old text makes the first key replace it; otherwise the new text would
            // be added to the proposal.
            entry->selectAll();
            // Typed key by key, so the fields pass through unfinished dates such as "2512", for
            // which today is proposed. The date expected at the end appears only with the last
            // key. Everything after the first "=" is typed.
            QTest::keyClicks(entry, edit.section('=', 1));
        }
        QCOMPARE(dialog.album_entry->text(), album);
        QCOMPARE(dialog.year_entry->text(), year);
    }

    // Datum is checked as it is typed, by the command line's rule: a refused one is explained
    // under the field and " Konvertieren starten" is unavailable meanwhile.
    void date_checked_where_it_is_typed_data() {
        // An empty hint stands for an accepted date. It also decides what the test expects of the
        // start button and the record.
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("hint");
        QTest::newRow("valid") << "260406Mo"
                               << "";
        QTest::newRow("blanks around") << " 260406Mo "
                                       << "";
        QTest::newRow("empty: no date part") << ""
                                             << "";
        // 6 April 2026 is a Monday, so the digits are accepted and only "Di" is wrong; the hint
        // offers the corrected text.
        QTest::newRow("wrong weekday") << "260406Di"
                                       << "06.04.2026 ist ein Montag: 260406Mo";
        QTest::newRow("wrong weekday, Sunday") << "260405Mo"
                                               << "05.04.2026 ist ein Sonntag: 260405So";
        // There is no 31 February. The digits are refused before the weekday plays a part.
        QTest::newRow("not a date") << "260231Di"
                                    << "\"260231\" ist kein gültiges Datum (JJMMTT).";
        QTest::newRow("dotted date")
            << "6.4.26"
            << "\"6.4.26\" ist kein Datumsteil. Erwartet: sechs Ziffern (JJMMTT) und "
               "ein Wochentag Mo/Di/Mi/Do/Fr/Sa/So, z. B. 260406Mo.";
        QTest::newRow("weekday written out")
            << "260406Montag"
            << "\"260406Montag\" ist kein Datumsteil. Erwartet: sechs Ziffern "
               "(JJMMTT) und ein Wochentag Mo/Di/Mi/Do/Fr/Sa/So, z. B. 260406Mo.";
    }

    // Three signs have to agree for each date: the hint, the start button and what Enter does.
    void date_checked_where_it_is_typed() {
        QFETCH(QString, date);
        QFETCH(QString, hint);
        auto [dialogs, app] = test::make_window();
        const icons::IconSet icons;
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.type = "Gottesdienst", .event = "Ostermontag"}, true,
                              config::load_settings(), {});
        // The dialog has to be shown, since isVisible() on the hint is false as long as its window
        // is closed.
        dialog.show();
        dialog.date_entry->setText(date);
        QCOMPARE(dialog.date_hint->text(), hint);
        QCOMPARE(dialog.date_hint->isVisible(), !hint.isEmpty());
        QCOMPARE(dialog.start_button->isEnabled(), hint.isEmpty());
        // Enter must not get round the disabled button: with a refused date no record comes about.
        QTest::keyClick(dialog.date_entry, Qt::Key_Return);
        QCOMPARE(dialog.record().has_value(), hint.isEmpty());
    }

    // The dialog shows the absolute export folder for each type, live, and " Ändern…" stores
    // another base for the type, absolute, that the line and the run then use.
    void destination_line_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("target"); // below the home folder; "-" chosen later
        QTest::newRow("Gottesdienst") << "Gottesdienst"
                                      << "gottesdienste/260406Mo Ostermontag";
        QTest::newRow("Hochzeit") << "Hochzeit"
                                  << "hochzeiten/260406Mo Ostermontag";
        QTest::newRow("Weissagung") << "Weissagung"
                                    << "weissagungen/260406Mo Ostermontag";
        QTest::newRow("Jugend") << "Jugend"
                                << "jugend/260406Mo Ostermontag";
        QTest::newRow("Sonstiges") << "Sonstiges"
                                   << "-";
    }

    // Reads the line twice, as proposed and after another base was chosen and the event edited,
    // and then cancels the dialog.
    void destination_line() {
        QFETCH(QString, type);
        QFETCH(QString, target);
        // Plain references: Clang before 16 cannot capture a structured binding.
        auto window_parts = ready_window();
        auto& dialogs = window_parts.dialogs;
        auto& app = window_parts.app;
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();
        const QString chosen_base = QDir::current().filePath("Freigabe/Predigten");
        QDir().mkpath(chosen_base);
        QString shown;
        QString changed;
        bool change_enabled = false;
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            auto& meta = static_cast<MetadataDialog&>(dialog);
            choose_type(meta, type);
            // Noted before the base is changed, so it shows the default for the type.
            shown = meta.target_label->text();
            change_enabled = meta.change_button->isEnabled();
            if (target != "-") {
                // Queued only now, directly before the button that asks for it, and not at all for
                // "Sonstiges", where the button is disabled.
                dialogs->folders.enqueue(chosen_base);
                meta.change_button->click();
                // Edited after the new base was chosen, so the line has to combine both: the
                // chosen folder and "260406Mo Ostern".
                meta.event_entry->setText("Ostern");
                changed = meta.target_label->text();
            }
            // The dialog is cancelled, yet the new base is expected in the settings below: it is
            // stored when it is chosen, not when the run starts.
            return false;
        });
        app->_convert();
        QCOMPARE(change_enabled, target != "-");
        // For "Sonstiges" nothing was chosen or stored, so the test can end here without restoring
        // the export paths.
        if (target == "-") {
            QCOMPARE(shown, QString("Ziel: wird nach „Konvertieren starten“ gewählt"));
            return;
        }
        QCOMPARE(shown,
                 "Ziel: " + QDir::toNativeSeparators(QDir(platform::home_path()).filePath(target)));
        QCOMPARE(changed, "Ziel: " + QDir::toNativeSeparators(chosen_base + "/260406Mo Ostern"));
        QCOMPARE(dialogs->folder_titles.last(), QString("Export-Ordner für „%1“ wählen").arg(type));
        const Json paths = json_object(config::load_settings(), "export_paths");
        QCOMPARE(json_text(paths, to_utf8(type), {}), QDir::toNativeSeparators(chosen_base));
        config::save_settings({{"export_paths", config::DEFAULT_EXPORT_PATHS()}});
    }

    // A failed file turns its row to "Fehler" in the error colour the moment the batch
    // reports it, while the run goes on with the others.
    void failed_row_turns_red_while_the_run_goes_on() {
        // Two semaphores keep the batch and the test in step: the first says that the failure has
        // been reported, the second lets the batch go on after the test has looked.
        QSemaphore failed_reported;
        QSemaphore go_on;
        auto [dialogs, app] = test::make_window(
            gui::make_update_service(),
            [&](const converter::BatchRequest&, const converter::ProgressCallback& progress,
                const converter::CompletionCallback& done, std::stop_token,
                const converter::DurationsCallback&) {
                progress(1, 30, "Lied", std::nullopt);
                progress(0, 100, "Eingang.wav", converter::Outcome::failed);
                failed_reported.release();
                // Blocks the batch in the middle of the run. The failed row can thus be checked
                // while the other file is certainly unfinished.
                go_on.acquire();
                progress(1, 100, "Lied.mp3", converter::Outcome::ok);
                done({"Lied.mp3"}, {{"Eingang.wav", "Kaputt", 0}}, {});
            });
        dialogs->files.enqueue(
            {event_folder_ + "/01 Eingang.wav", event_folder_ + "/02 Predigt.wav"});
        app->_pick_files();
        // Takes the entries from the window's own list, so the indexes in the reports match its
        // rows.
        test::start_run(*app, {.entries = app->file_entries()});
        QVERIFY(failed_reported.tryAcquire(1, 10000));
        QTRY_COMPARE(test::rows(*app)->status(0), QString("Fehler"));
        QCOMPARE(test::rows(*app)->status_color(0), QColor(config::T().error));
        QVERIFY(app->is_converting());
        QCOMPARE(test::rows(*app)->status(1), QString("30%"));
        go_on.release();
        wait_for_the_end(*app);
        QCOMPARE(test::rows(*app)->status(0), QString("Fehler"));
        // The reason comes with the completion and not with the progress report, so the tooltip is
        // checked only after the end.
        QCOMPARE(test::rows(*app)->tooltip(0), QString("Kaputt"));
    }

    // The artist and cover of the last run are proposed when the settings name none; an
    // empty Künstler says what the tags will carry.
    void artist_and_cover_remembered() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        bool hint_shown_while_empty = false;
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& d) {
            // isVisibleTo() tells whether the hint would be seen if the dialog were open, so the
            // answer does not depend on whether the dialog has been shown at this point.
            hint_shown_while_empty = d.artist_hint->isVisibleTo(&d);
            d.artist_entry->setText("Jugendchor");
            QVERIFY(!d.artist_hint->isVisibleTo(&d));
            d.cover_entry->setText(cover_);
        }));
        app->_convert();
        wait_for_the_end(*app);
        QVERIFY(hint_shown_while_empty);
        QCOMPARE(test::widget<QLabel>(*app, "status")->text(), QString("Bereit"));
        QString artist;
        QString cover;
        // Reads the proposals and cancels. The script is queued here and moved to the second
        // window's queue further down.
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            artist = static_cast<MetadataDialog&>(dialog).artist_entry->text();
            cover = static_cast<MetadataDialog&>(dialog).cover_entry->text();
            return false;
        });
        // Plain references: Clang before 16 cannot capture a structured binding.
        auto window_parts = test::make_window();
        // The second window is built after the run, so what it proposes comes from the stored
        // settings and not from the memory of the first one.
        auto& later_dialogs = window_parts.dialogs;
        auto& later_app = window_parts.app;
        later_dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        later_app->_pick_files();
        later_dialogs->dialog_scripts.enqueue(dialogs->dialog_scripts.dequeue());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(later_app->ffmpeg_ready(), 30000); }();
        later_app->_convert();
        QCOMPARE(artist, QString("Jugendchor"));
        QCOMPARE(cover, cover_);
        // Both remembered values are emptied again, or the tests that follow would find them
        // proposed.
        config::save_settings({{"last_artist", ""}, {"last_cover", ""}});
    }

    // Escape in the export folder's picker returns to the dialog with everything typed.
    void escape_in_the_folder_picker_returns_to_the_dialog() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm([](MetadataDialog& d) {
            choose_type(d, "Sonstiges");
            d.artist_entry->setText("Posaunenchor");
            d.event_entry->setText("Probe");
        }));
        QStringList seen_again;
        // The second script runs only if the dialog comes back after the picker. Without it the
        // list below would stay empty and the comparison fail.
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            auto& meta = static_cast<MetadataDialog&>(dialog);
            seen_again << meta.artist_entry->text() << meta.event_entry->text()
                       << meta.type_group->checkedButton()->text();
            return false;
        });
        app->_convert(); // the picker is cancelled: its queue is empty
        QCOMPARE(seen_again, (QStringList{"Posaunenchor", "Probe", "Sonstiges"}));
        // One title: after the picker was cancelled and the dialog given up, no second picker was
        // opened.
        QCOMPARE(dialogs->folder_titles, QStringList{"Export-Ordner wählen"});
        QVERIFY(!app->is_converting());
    }

    // Outputs of the list in the export folder already: the user chooses between only the
    // missing ones (Enter), all anew, or nothing. Without overwriting nothing is asked and
    // the existing files fail as before.
    void only_missing_outputs_data() {
        // The columns say what must be true of the two files at the end: whether the existing one
        // kept its content, and whether the missing one was made.
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("choice"); // -1: not asked
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("missing_made");
        QTest::newRow("only missing") << true << 0 << true << true;
        QTest::newRow("all anew") << true << 1 << false << true;
        QTest::newRow("cancelled") << true << 2 << true << false;
        QTest::newRow("overwriting off") << false << -1 << true << true;
    }

    // One of the two outputs is put into the export folder beforehand. Its text shows afterwards
    // whether it was replaced.
    void only_missing_outputs() {
        QFETCH(bool, overwrite);
        QFETCH(int, choice);
        QFETCH(bool, kept);
        QFETCH(bool, missing_made);
        config::save_settings({{"audio", {{"overwrite_existing", overwrite}}}});
        // Plain references: Clang before 16 cannot capture a structured binding.
        auto window_parts = ready_window();
        auto& dialogs = window_parts.dialogs;
        auto& app = window_parts.app;
        dialogs->files.enqueue(
            {event_folder_ + "/01 Eingang.wav", event_folder_ + "/02 Predigt.wav"});
        app->_pick_files();
        const QString folder =
            QDir(platform::home_path()).filePath("gottesdienste/260406Mo Ostermontag");
        // No real MP3, just a text that a conversion would replace, which makes overwriting easy
        // to detect.
        write_file(folder + "/01 Eingang.mp3", "schon fertig");
        // In the row with -1 no answer is prepared, as the question must not come up.
        if (choice >= 0) {
            dialogs->choices.enqueue(choice);
        }
        dialogs->dialog_scripts.enqueue(confirm());
        Summary summary;
        dialogs->dialog_scripts.enqueue(read_summary(summary));
        app->_convert();
        // In the cancelled case no run was started, so this returns at once and the summary script
        // stays unused.
        wait_for_the_end(*app);
        // Picks the choice questions out of the recorded messages, so that messages of another
        // kind do not disturb the count.
        const QList<ScriptedDialogs::Message> asked = [&] {
            QList<ScriptedDialogs::Message> found;
            for (const ScriptedDialogs::Message& message : dialogs->messages) {
                if (message.kind == "choice") {
                    found << message;
                }
            }
            return found;
        }();
        QCOMPARE(asked.size(), choice >= 0 ? 1 : 0);
        if (choice >= 0) {
            // A file this program did not write: how it was made is not known, and it is not
            // taken for different.
            QCOMPARE(asked[0].text,
                     QString("1 von 2 Dateien liegen schon im Export-Ordner.\nBei 1 Datei ist "
                             "nicht bekannt, mit welchen Einstellungen sie erstellt wurde."));
            QCOMPARE(asked[0].buttons, (QStringList{" Nur fehlende konvertieren",
                                                    " Alle neu konvertieren", "Abbrechen"}));
            // Enter stands for the first button, the missing files only. An existing file of
            // unknown origin is no reason to propose converting anew.
            QCOMPARE(asked[0].default_button, 0);
        }
        QCOMPARE(read_file(folder + "/01 Eingang.mp3") == "schon fertig", kept);
        QCOMPARE(QFileInfo::exists(folder + "/02 Predigt.mp3"), missing_made);
        // With overwriting off the existing file counts as a failure of the run, while the missing
        // one is still converted.
        if (!overwrite) {
            QCOMPARE(summary.title, QString("Fertig – 1 Datei fehlgeschlagen"));
        }
        config::save_settings({{"audio", {{"overwrite_existing", true}}}});
    }

    // The same list converted a second time. With other settings the outputs there carry the
    // old sound: the question names the difference and Enter converts anew. With the same
    // settings Enter keeps them, and nothing reports them as converted: not the rows, the
    // summary, the status line or the history.
    void rerun_of_a_converted_list_data() {
        // The first run has the loudness "aus". The row gives the setting of the second run and
        // what the question, the summary, the status line, the rows and the history then have to
        // say.
        QTest::addColumn<QString>("second_loudness");
        QTest::addColumn<QString>("difference");
        QTest::addColumn<int>("default_answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("history_files");
        QTest::addColumn<int>("history_skipped");
        QTest::newRow("loudness turned on")
            << "-16"
            << "\n2 Dateien wurden mit anderen Einstellungen erstellt (Lautheit aus statt -16 "
               "LUFS)."
            << 1 << "Fertig"
            << "2 Dateien konvertiert."
            << "Bereit"
            << "Fertig" << 2 << 0;
        QTest::newRow("same settings")
            << "aus"
            << "" << 0 << "Nichts konvertiert – 2 Dateien übersprungen"
            << "0 von 2 Dateien konvertiert, 2 übersprungen: schon vorhanden."
            << "0 von 2 konvertiert, 2 übersprungen"
            << "Übersprungen" << 0 << 2;
    }

    // Converts the same two files twice in the same export folder, in a new window each time, and
    // examines the second run.
    void rerun_of_a_converted_list() {
        QFETCH(QString, second_loudness);
        QFETCH(QString, difference);
        QFETCH(int, default_answer);
        QFETCH(QString, title);
        QFETCH(QString, head);
        QFETCH(QString, status);
        QFETCH(QString, row);
        QFETCH(int, history_files);
        QFETCH(int, history_skipped);
        enter_fresh_working_folder();
        // Performs one complete run and returns its window and its summary. The answer is left out
        // for the first run, where the export folder has no outputs yet and nothing is asked.
        const auto run_once = [&](const QString& loudness, std::optional<int> answer) {
            config::save_settings({{"audio", {{"loudness_target", to_utf8(loudness)}}}});
            auto window = ready_window();
            window.dialogs->files.enqueue(
                {event_folder_ + "/01 Eingang.wav", event_folder_ + "/02 Predigt.wav"});
            window.app->_pick_files();
            if (answer) {
                window.dialogs->choices.enqueue(*answer);
            }
            window.dialogs->dialog_scripts.enqueue(confirm());
            // The script keeps a reference to the summary, which must stay valid when the lambda
            // returns. On the heap its address does not change while the result is handed out.
            auto summary = std::make_shared<Summary>();
            window.dialogs->dialog_scripts.enqueue(read_summary(*summary));
            window.app->_convert();
            wait_for_the_end(*window.app);
            return std::tuple{std::move(window), summary};
        };
        run_once("aus", std::nullopt);
        // The run stores its export folder, so the test need not work out the path itself.
        const QString folder = json_text(config::load_settings(), "last_export_dir", {});
        // The bytes of the first output serve as the reference for whether the second run wrote
        // the file anew.
        const QByteArray first_output = read_file(folder + "/02 Predigt.mp3");
        QVERIFY(!first_output.isEmpty());

        // The scripted answer is the one the question gives Enter.
        auto [window, summary] = run_once(second_loudness, default_answer);
        QList<ScriptedDialogs::Message> asked;
        for (const ScriptedDialogs::Message& message : window.dialogs->messages) {
            if (message.kind == "choice") {
                asked << message;
            }
        }
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, "2 von 2 Dateien liegen schon im Export-Ordner." + difference);
        QCOMPARE(asked[0].default_button, default_answer);
        // Answer 1 converts anew, and the other loudness gives different bytes. With answer 0 the
        // file must be untouched.
        QCOMPARE(read_file(folder + "/02 Predigt.mp3") != first_output, default_answer == 1);
        QCOMPARE(summary->title, title);
        QCOMPARE(summary->head, head);
        QCOMPARE(status_line(*window.app)->text(), status);
        QCOMPARE(test::rows(*window.app)->status(0), row);
        QCOMPARE(test::rows(*window.app)->status(1), row);
        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        // Three numbers have to fit together. Converted anew: 2 files, 0 skipped. Kept: 0 files, 2
        // skipped. Neither case counts as failed.
        QCOMPARE(history.back()["dateien"].size(), size_t(history_files));
        QCOMPARE(history.back()["übersprungen"].get<int>(), history_skipped);
        QCOMPARE(history.back()["fehlgeschlagen"].get<int>(), 0);
        config::save_settings({{"audio", {{"loudness_target", "aus"}}}});
    }

    void metadata_switches_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    // Turns both switches on or off together: one decides on the track number in the tags, the
    // other on the proposed album.
    void metadata_switches() {
        QFETCH(bool, enabled);
        Json stored = config::load_settings();
        stored["metadata"]["auto_track_number"] = enabled;
        stored["metadata"]["auto_album_from_folder"] = enabled;
        config::save_settings(stored);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();
        QString proposed_album;
        QString album_after_typing;
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& d) {
            proposed_album = d.album_entry->text();
            // Adds one letter to the event. With the switch on the album follows to "06.04.2026
            // Ostermontagx"; with it off the album must stay empty even while typing. The export
            // folder gets the same letter.
            QTest::keyClick(d.event_entry, Qt::Key_X);
            album_after_typing = d.album_entry->text();
        }));
        app->_convert();
        wait_for_the_end(*app);
        const QString album = "06.04.2026 Ostermontagx";
        QCOMPARE(proposed_album.isEmpty(), !enabled);
        QCOMPARE(album_after_typing, enabled ? album : QString());
        const test::Id3Snapshot tag =
            test::read_id3("gottesdienste/260406Mo Ostermontagx/02 Predigt.mp3");
        // With the switch off the tag has no track number, which reads as an empty text.
        QCOMPARE(tag.text("TRCK"), enabled ? QString("2") : QString());
    }
};

// Supplies main() with a QApplication, which the widgets need. As the class with Q_OBJECT is
// defined in a source file, the generated moc code has to be included below it.
QTEST_MAIN(TestConversionRun)
#include "test_conversion_run.moc"
