/*
 * Checks what is decided around a conversion run: the metadata proposed beforehand, the export
 * folder that is worked out and created, and the texts and history record produced afterwards.
 * Most tests come in pairs, where a slot ending in _data fills a table and Qt Test then runs the
 * slot of the same name once per row. The calls work on real files, with a temporary home folder
 * and a separate temporary working folder shared by the whole class. Settings, history and created
 * folders therefore outlive a single row, and later checks have to allow for that.
 */
#include "recorder_wav.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/storage/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace wavrel;
using converter::ExportMetadata;
using converter::FailedFile;
using converter::FileEntry;

// QTest::addColumn and QFETCH carry values through Qt's metatype system, so the struct has to be
// known there before it can be a column. The macro must stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(wavrel::converter::ExportMetadata)

namespace {

// The record's fields in their order, so that a difference names the field.
QStringList fields_of(const ExportMetadata& meta) {
    // The flag is turned into text because the list holds strings. A field added to the record has
    // to be added here too, or a difference in it goes unnoticed by the comparison.
    return {meta.artist,    meta.album,
            meta.year,      meta.cover,
            meta.type,      meta.event,
            meta.date_part, meta.auto_track_number ? "track numbers" : "no track numbers"};
}

// `cancelled` entries a stop cut short, then `failures` failed ones.
QList<FailedFile> not_converted(int failures, int cancelled) {
    // The names and texts made here are the ones the expected strings spell out. not_converted(1,
    // 3) gives s1.wav, s2.wav, s3.wav and then f1.wav with "Fehler 1", so changing the pattern
    // breaks the tables of the summary tests.
    QList<FailedFile> files;
    // The cancelled ones first: the order they finish in is no matter.
    for (int i = 1; i <= cancelled; ++i) {
        files.append({QString("s%1.wav").arg(i), "Konvertierung abgebrochen", i,
                      converter::Outcome::cancelled});
    }
    for (int i = 1; i <= failures; ++i) {
        // The last two members are left at their defaults, and the summary tests expect such an
        // entry to count as a failure.
        files.append({QString("f%1.wav").arg(i), QString("Fehler %1").arg(i)});
    }
    return files;
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order they are declared,
// on one object. initTestCase runs once before the others, so its set-up holds for all of them.
class TestExportRun : public QObject {
    Q_OBJECT

private:
    // Export bases given as relative paths are expected below this folder, which the tests reach
    // through path().
    test::TemporaryHome home_;
    // Kept apart from the home folder on purpose of the checks: a relative path resolved against
    // the wrong root ends up in a different place and can be told apart. The folder and its
    // content are removed when the test object is destroyed.
    QTemporaryDir work_;

private slots:
    void initTestCase() {
        config::initialize();
        // From here on relative paths, QDir() and QDir::current() mean the temporary folder, not
        // the place the test was started from.
        QVERIFY(QDir::setCurrent(work_.path()));
    }

    // Album and year come from the date part's day while it is valid, today's otherwise;
    // artist and cover from the settings, else from the last run.
    void propose_metadata_data() {
        QTest::addColumn<QString>("first_file");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("settings_artist");
        QTest::addColumn<ExportMetadata>("expected");
        // 2026-04-06 is a Monday, 2026-12-16 a Wednesday, 2026-12-24 a Thursday.
        const QDate december(2026, 12, 16);
        // 260406Mo reads as year 26, month 04, day 06 and the German short form of Monday. The day
        // goes into the album as 06.04.2026, followed by the event, although today is given as a
        // day in December.
        QTest::newRow("folder with date part and event")
            << "/a/260406Mo Ostermontag/Teil1.wav" << december << "Chor"
            << ExportMetadata{.artist = "Chor",
                              .album = "06.04.2026 Ostermontag",
                              .year = "2026",
                              .cover = "/c/bild.png",
                              .type = "Gottesdienst",
                              .event = "Ostermontag",
                              .date_part = "260406Mo"};
        // Today lies in 2027 but the folder's day in 2026, so this row fails if the year is taken
        // from the day of the conversion.
        QTest::newRow("December service converted in January")
            << "/a/261224Do Heiligabend/Teil1.wav" << QDate(2027, 1, 8) << "Chor"
            << ExportMetadata{.artist = "Chor",
                              .album = "24.12.2026 Heiligabend",
                              .year = "2026",
                              .cover = "/c/bild.png",
                              .type = "Gottesdienst",
                              .event = "Heiligabend",
                              .date_part = "261224Do"};
        // The sixth of April is a Monday, so "Di" makes the date part invalid. Album and year fall
        // back to today, yet the event and the date part itself are kept as the folder has them.
        QTest::newRow("date part with the wrong weekday")
            << "/a/260406Di Ostermontag/Teil1.wav" << december << "Chor"
            << ExportMetadata{.artist = "Chor",
                              .album = "16.12.2026 Ostermontag",
                              .year = "2026",
                              .cover = "/c/bild.png",
                              .type = "Gottesdienst",
                              .event = "Ostermontag",
                              .date_part = "260406Di"};
        // Without a date part the folder name is not taken as an event: "Aufnahmen" appears
        // nowhere in the result, and the date part is built from today, a Wednesday, as 261216Mi.
        QTest::newRow("folder without date part") << "/a/Aufnahmen/Teil1.wav" << december << "Chor"
                                                  << ExportMetadata{.artist = "Chor",
                                                                    .album = "16.12.2026",
                                                                    .year = "2026",
                                                                    .cover = "/c/bild.png",
                                                                    .type = "Gottesdienst",
                                                                    .event = "",
                                                                    .date_part = "261216Mi"};
        // The empty path makes the test pass an empty list of entries, for which a complete
        // proposal is still expected.
        QTest::newRow("no files") << QString() << december << "Chor"
                                  << ExportMetadata{.artist = "Chor",
                                                    .album = "16.12.2026",
                                                    .year = "2026",
                                                    .cover = "/c/bild.png",
                                                    .type = "Gottesdienst",
                                                    .event = "",
                                                    .date_part = "261216Mi"};
        // An empty artist in the settings counts as none, so the remembered "Jugendchor" steps in.
        // The cover is set in the settings and still wins over the remembered one.
        QTest::newRow("no artist in the settings: the last run's")
            << QString() << december << ""
            << ExportMetadata{.artist = "Jugendchor",
                              .album = "16.12.2026",
                              .year = "2026",
                              .cover = "/c/bild.png",
                              .type = "Gottesdienst",
                              .event = "",
                              .date_part = "261216Mi"};
    }

    void propose_metadata() {
        QFETCH(QString, first_file);
        QFETCH(QDate, today);
        QFETCH(QString, settings_artist);
        QFETCH(ExportMetadata, expected);
        Json settings = config::DEFAULT_SETTINGS();
        settings["metadata"]["artist"] = to_utf8(settings_artist);
        settings["metadata"]["cover"] = "/c/bild.png";
        // The remembered input is merged into the same document as the settings. Its cover,
        // /alt.png, must lose in every row, and its artist must lose wherever the settings name
        // one.
        settings.update(
            export_run::remembered_input({.artist = "Jugendchor", .cover = "/alt.png"}));
        QList<FileEntry> entries;
        if (!first_file.isEmpty()) {
            // The second entry has a valid date part and event of its own. If anything but the
            // first file decided, the rows with a file would show 01.01.2026 Neujahr.
            entries << FileEntry{first_file, ""} << FileEntry{"/b/260101Do Neujahr/x.wav", ""};
        }
        const ExportMetadata proposed = export_run::propose_metadata(settings, entries, today);
        // Compared as lists of strings, so a failure reports the index and both values of the
        // first field that differs.
        QCOMPARE(fields_of(proposed), fields_of(expected));
    }

    // A folder without a date part: the day a broadcast WAV was recorded is proposed, not
    // the day of the conversion; a WAV without that date leaves today's.
    void date_part_from_the_recording_data() {
        QTest::addColumn<QByteArray>("origination_date");
        QTest::addColumn<QString>("date_part");
        QTest::newRow("bext date") << QByteArray("2026-04-06") << "260406Mo";
        QTest::newRow("no bext") << QByteArray() << "261216Mi";
        // Month 13 does not exist, so a date that is present but invalid must be treated like a
        // missing one.
        QTest::newRow("date that is none") << QByteArray("2026-13-45") << "261216Mi";
    }

    void date_part_from_the_recording() {
        QFETCH(QByteArray, origination_date);
        QFETCH(QString, date_part);
        // The folder name holds no date part, which leaves the recording itself as the first
        // source for the day.
        const QString folder = work_.filePath("ZOOM0001");
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath("ZOOM0001.WAV");
        // An empty date writes the file without a bext chunk at all, not with an empty one. All
        // rows use the same path, so the second row gets today's date only if the first row's file
        // has been replaced.
        test::write_recorder_wav(path,
                                 {.before_data = origination_date.isEmpty()
                                                     ? QByteArray()
                                                     : test::bext_chunk("", 0, origination_date)});
        const ExportMetadata proposed = export_run::propose_metadata(
            config::DEFAULT_SETTINGS(), {FileEntry{path, ""}}, QDate(2026, 12, 16));
        QCOMPARE(proposed.date_part, date_part);
    }

    void export_folder_below_the_type_base_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("date_part");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("expected"); // relative to the home folder; "-": ask
        // The folder is the base configured for the type plus one name made of date part, a blank
        // and event: gottesdienste, then "260406Mo Ostermontag".
        QTest::newRow("service") << "Gottesdienst"
                                 << "260406Mo"
                                 << "Ostermontag"
                                 << "gottesdienste/260406Mo Ostermontag";
        // With no event the blank is dropped too, so the name is the bare date part.
        QTest::newRow("no event") << "Hochzeit"
                                  << "260406Mo"
                                  << ""
                                  << "hochzeiten/260406Mo";
        // With neither part there is no name to add, and the base folder itself is the answer.
        QTest::newRow("both empty") << "Jugend"
                                    << ""
                                    << ""
                                    << "jugend";
        // Text typed by the user names one folder below the base, on every system.
        QTest::newRow("path separators in the event") << "Gottesdienst"
                                                      << "260406Mo"
                                                      << "Taufe 1/2 und 3\\4"
                                                      << "gottesdienste/260406Mo Taufe 1-2 und 3-4";
        // Each forbidden character, the tab included, becomes one hyphen and runs are not merged:
        // the quote, tab and angle bracket between "Ja" and "Ben" give three. Ordinary blanks
        // stay.
        QTest::newRow("characters Windows forbids")
            << "Hochzeit"
            << "260406Mo"
            << "Anna:\"Ja\"\t<Ben> | wer? *"
            << "hochzeiten/260406Mo Anna--Ja---Ben- - wer- -";
        // Windows drops dots and blanks at the end of a folder name, so they are cut beforehand
        // and the folder has the same name on every system.
        QTest::newRow("trailing dots and blanks") << "Jugend"
                                                  << "260406Mo"
                                                  << "Freizeit . . ."
                                                  << "jugend/260406Mo Freizeit";
        // Two dots are special only as a whole name. Followed by an event they are part of an
        // ordinary folder name, so this is accepted, while the same date part alone is refused
        // further down.
        QTest::newRow("date part of dots with an event") << "Jugend"
                                                         << ".."
                                                         << "Treffen"
                                                         << "jugend/.. Treffen";
        QTest::newRow("other asks") << "Sonstiges"
                                    << "260406Mo"
                                    << "x"
                                    << "-";
        // This type is given no export path by the test, unlike "Sonstiges" above, and is expected
        // to end the same way.
        QTest::newRow("unknown type asks") << "Konzert"
                                           << "260406Mo"
                                           << "x"
                                           << "-";
    }

    void export_folder_below_the_type_base() {
        QFETCH(QString, type);
        QFETCH(QString, date_part);
        QFETCH(QString, event);
        QFETCH(QString, expected);
        Json settings = config::DEFAULT_SETTINGS();
        // With a path present, an empty answer for this type has to come from the type itself and
        // not from a missing setting.
        settings["export_paths"]["Sonstiges"] = "sonstiges"; // still asks
        const ExportMetadata meta{.type = type, .event = event, .date_part = date_part};
        const std::optional<QString> folder = export_run::resolve_export_folder(settings, meta);
        if (expected == "-") {
            QVERIFY(!folder);
            QVERIFY(!QDir("sonstiges").exists());
            return;
        }
        // Below the home folder, not the working folder: the same place however the program
        // was started.
        const QString below_home = QDir(home_.path()).filePath(expected);
        // QVERIFY leaves the function when it fails, so the optional is not dereferenced below
        // while empty.
        QVERIFY(folder);
        QCOMPARE(QDir::cleanPath(*folder), below_home);
        // The planned folder must equal the resolved one exactly, with both given the same
        // settings and metadata. Otherwise a folder announced beforehand could differ from the one
        // a run writes to.
        QCOMPARE(export_run::planned_export_folder(settings, meta), folder);
        // Resolving also creates the folder, including missing levels such as the base.
        QVERIFY(QFileInfo(below_home).isDir());
        // The relative path is looked up in the working folder here, where nothing may have been
        // created.
        QVERIFY(!QFileInfo::exists(expected));
    }

    // A name that would leave the base folder or name no folder at all is refused in
    // German, before anything is created.
    void export_folder_name_refused_data() {
        QTest::addColumn<QString>("date_part");
        QTest::addColumn<QString>("event");
        // As whole names, two dots would mean the parent of the base and a single dot the base
        // itself.
        QTest::newRow("date part ..") << ".."
                                      << "";
        QTest::newRow("date part .") << "."
                                     << "";
        // Without a date part the event alone forms the name, so it needs the same check.
        QTest::newRow("event .. without date part") << ""
                                                    << "..";
        // Nothing is left once dots and blanks are cut from the end. Unlike the row with both
        // parts empty, something was typed here, so it is refused and does not quietly become the
        // base folder.
        QTest::newRow("dots and blanks") << ". ."
                                         << "";
    }

    void export_folder_name_refused() {
        QFETCH(QString, date_part);
        QFETCH(QString, event);
        Json settings = config::DEFAULT_SETTINGS();
        settings["export_paths"]["Gottesdienst"] = "basis/gottesdienste";
        const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        try {
            export_run::resolve_export_folder(
                settings, {.type = "Gottesdienst", .event = event, .date_part = date_part});
            // Reached only if nothing was thrown. By default QFAIL records the failure and
            // returns, so it is not caught by the handler below.
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY2(error.text().contains("ist als Name des Export-Ordners nicht möglich"),
                     qPrintable(error.text()));
        }
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void export_folder_that_cannot_be_made() {
        // A plain file stands where the export path needs a folder. Creating a folder below it
        // fails whatever rights the user has, which makes this steadier than taking away write
        // permission.
        QFile blocker(QDir(home_.path()).filePath("versperrt"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Json settings = config::DEFAULT_SETTINGS();
        settings["export_paths"]["Gottesdienst"] = "versperrt/unten";
        try {
            export_run::resolve_export_folder(
                settings, {.type = "Gottesdienst", .event = "", .date_part = "260406Mo"});
            QFAIL("no error");
        } catch (const Error& error) {
            // Only the beginning is compared, up to the colon; the reason after it is left open.
            // The path is expected with native separators, so on Windows with backslashes.
            QVERIFY2(error.text().startsWith(
                         "Der Export-Ordner " +
                         QDir::toNativeSeparators(QDir(home_.path()).filePath("versperrt/unten")) +
                         " konnte nicht angelegt werden: "),
                     qPrintable(error.text()));
        }
    }

    // Recorded absolute, as the history records it; the rest of settings.json stays as the
    // file holds it, and the answer is the document as saved.
    void record_export_folder_saves_the_settings() {
        // The nested braces build an object whose "metadata" holds the artist. This value is the
        // marker that has to survive the recording of the folder below.
        config::save_settings({{"metadata", {{"artist", "Chor"}}}});
        const Json answered =
            export_run::record_export_folder("gottesdienste/260406Mo Ostermontag");
        const Json stored = config::load_settings();
        // A relative folder is completed from the working folder here, unlike the export bases,
        // which are completed from the home folder.
        QCOMPARE(json_text(stored, "last_export_dir", {}),
                 QDir::toNativeSeparators(
                     QDir::current().filePath("gottesdienste/260406Mo Ostermontag")));
        QCOMPARE(json_text(json_object(stored, "metadata"), "artist", {}), QString("Chor"));
        // Comparing the serialised text covers the whole document, including keys this test does
        // not name.
        QCOMPARE(to_qstring(answered.dump()), to_qstring(stored.dump()));
    }

    // Failures are listed in full, however many; entries a stop cut short are counted
    // apart and never listed as failures. A stop that came while the last files finished
    // still reads as a stop.
    void summary_text_data() {
        QTest::addColumn<QStringList>("succeeded");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // Counts of one take the singular "Datei", others the plural, zero included, as the next
        // row shows.
        QTest::newRow("one success") << QStringList{"a.mp3"} << 0 << 0 << false << "Fertig"
                                     << "1 Datei konvertiert.";
        QTest::newRow("nothing") << QStringList{} << 0 << 0 << false << "Fertig"
                                 << "0 Dateien konvertiert.";
        // The total is successes plus failures, 2 + 1 = 3. The title names the failure as well, so
        // it is noticed without reading the text.
        QTest::newRow("one failure named in title and first line")
            << QStringList{"a.mp3", "b.mp3"} << 1 << 0 << false << "Fertig – 1 Datei fehlgeschlagen"
            << "2 von 3 Dateien konvertiert, 1 Datei fehlgeschlagen:\n  f1.wav: Fehler 1";
        QTest::newRow("seven failures, all listed")
            << QStringList{"a.mp3", "b.mp3"} << 7 << 0 << false
            << "Fertig – 7 Dateien fehlgeschlagen"
            << "2 von 9 Dateien konvertiert, 7 Dateien fehlgeschlagen:\n  f1.wav: Fehler 1\n"
               "  f2.wav: Fehler 2\n  f3.wav: Fehler 3\n  f4.wav: Fehler 4\n"
               "  f5.wav: Fehler 5\n  f6.wav: Fehler 6\n  f7.wav: Fehler 7";
        QTest::newRow("stopped") << QStringList{"a.mp3"} << 0 << 2 << true << "Abgebrochen"
                                 << "Abgebrochen: 1 Datei vor dem Abbruch konvertiert, 2 nicht.";
        // The failed file is not part of the "3 nicht", which counts the cancelled entries alone;
        // it gets its own line and list.
        QTest::newRow("stopped after a failure")
            << QStringList{} << 1 << 3 << true << "Abgebrochen – 1 Datei fehlgeschlagen"
            << "Abgebrochen: 0 Dateien vor dem Abbruch konvertiert, 3 nicht.\n1 Fehler:\n"
               "  f1.wav: Fehler 1";
        // No entry is cancelled here, so the flag is the sole sign of the stop, and title and text
        // must both follow it.
        QTest::newRow("stop while the last file finished")
            << QStringList{"a.mp3"} << 0 << 0 << true << "Abgebrochen"
            << "Abgebrochen: 1 Datei vor dem Abbruch konvertiert, 0 nicht.";
    }

    void summary_text() {
        QFETCH(QStringList, succeeded);
        QFETCH(int, failures);
        QFETCH(int, cancelled);
        QFETCH(bool, stopped);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        const QList<FailedFile> files = not_converted(failures, cancelled);
        // The flag is passed explicitly here. The test of skipped files leaves it out and still
        // expects "Abgebrochen" for its stopped row, so there the cancelled entries must be enough
        // to show the stop.
        QCOMPARE(export_run::summary_text(succeeded, files, {}, stopped), expected);
        QCOMPARE(export_run::summary_title(files, stopped), title);
    }

    // Outputs a run kept are never counted as converted: not in the summary's head, its title,
    // the window's line or the history's counts.
    void skipped_files_are_counted_apart_data() {
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("line");
        // Each row gets four skipped files from the test itself, so the total is 0 + 4. With
        // nothing converted the title must not say "Fertig".
        QTest::newRow("every file skipped")
            << 0 << 0 << 0 << "Nichts konvertiert – 4 Dateien übersprungen"
            << "0 von 4 Dateien konvertiert, 4 übersprungen: schon vorhanden."
            << "0 von 4 konvertiert, 4 übersprungen";
        QTest::newRow("the missing ones converted")
            << 2 << 0 << 0 << "Fertig – 4 Dateien übersprungen"
            << "2 von 6 Dateien konvertiert, 4 übersprungen: schon vorhanden."
            << "2 von 6 konvertiert, 4 übersprungen";
        // The total is 1 + 1 + 4 = 6. A failure takes the title over from the skipped files, which
        // are then mentioned in the text and the window's line only.
        QTest::newRow("with a failure")
            << 1 << 1 << 0 << "Fertig – 1 Datei fehlgeschlagen"
            << "1 von 6 Dateien konvertiert, 4 übersprungen (schon vorhanden), 1 Datei "
               "fehlgeschlagen:\n  f1.wav: Fehler 1"
            << "1 von 6 konvertiert, 1 Fehler, 4 übersprungen";
        // The window's line counts the cancelled files in its total, 1 + 2 + 4 = 7, without naming
        // them as a group of their own.
        QTest::newRow("stopped")
            << 1 << 0 << 2 << "Abgebrochen – 4 Dateien übersprungen"
            << "Abgebrochen: 1 Datei vor dem Abbruch konvertiert, 2 nicht.\n4 Dateien "
               "übersprungen: schon vorhanden."
            << "1 von 7 konvertiert, 4 übersprungen";
    }

    void skipped_files_are_counted_apart() {
        QFETCH(int, converted);
        QFETCH(int, failures);
        QFETCH(int, cancelled);
        QFETCH(QString, title);
        QFETCH(QString, head);
        QFETCH(QString, line);
        QStringList succeeded;
        for (int i = 0; i < converted; ++i) {
            succeeded << QString("neu%1.mp3").arg(i);
        }
        QList<FailedFile> files = not_converted(failures, cancelled);
        for (int i = 1; i <= 4; ++i) {
            // The third value runs from 11 to 14, clear of the 1 and 2 that the cancelled entries
            // of these rows receive.
            files.append({QString("alt%1.mp3").arg(i), "schon vorhanden", 10 + i,
                          converter::Outcome::skipped});
        }
        QCOMPARE(export_run::summary_text(succeeded, files), head);
        QCOMPARE(export_run::summary_title(succeeded, files), title);
        QCOMPARE(export_run::outcome_line(succeeded, files), line);

        // The history is kept between rows, so the test measures growth by one instead of
        // expecting a fixed size.
        const qsizetype entries_before = config::read_history().records.size();
        export_run::record_run(work_.filePath("aus"), succeeded, files);
        const QList<config::HistoryRecord> history = config::read_history().records;
        QCOMPARE(history.size(), entries_before + 1);
        // The new record is expected at the end. Its file count covers converted files alone, so
        // the row with four skipped files still adds a record, with a count of 0.
        QCOMPARE(history.back().file_count, qsizetype(converted));
        QCOMPARE(history.back().not_converted.skipped, qsizetype(4));
        QCOMPARE(history.back().not_converted.failed, qsizetype(failures));
    }

    // What the window keeps after a run with failures, and the reasons as the summary shows
    // them beside the name, without naming the file a second time.
    void outcome_line_and_reasons_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        // The name goes together with what introduces it, here the colon. In the next row "bei:"
        // disappears as well, while the detail after the dash stays.
        QTest::newRow("name at the end") << "Dauer der Datei konnte nicht ermittelt werden: f1.wav"
                                         << "Dauer der Datei konnte nicht ermittelt werden";
        QTest::newRow("name after bei") << "FFmpeg-Fehler (Code 1) bei: f1.wav – Invalid data found"
                                        << "FFmpeg-Fehler (Code 1) – Invalid data found";
        // Inside a sentence the name cannot simply be cut out, so "von f1.wav" turns into "der
        // Datei" and the grammar holds.
        QTest::newRow("name in the sentence")
            << "Die Dauer von f1.wav ließ sich nicht ermitteln: FFprobe hat nach 60 s nicht "
               "geantwortet."
            << "Die Dauer der Datei ließ sich nicht ermitteln: FFprobe hat nach 60 s nicht "
               "geantwortet.";
        // A text without the file's name must come back unchanged.
        QTest::newRow("no name") << "Die Datei ist leer."
                                 << "Die Datei ist leer.";
    }

    void outcome_line_and_reasons() {
        QFETCH(QString, error);
        QFETCH(QString, reason);
        QCOMPARE(export_run::failure_reason({"f1.wav", error}), reason);
        QStringList succeeded;
        // 299 successes and one failure make the total of 300. The line gives the number of
        // failures and leaves out their reasons, so the same result is expected for every error
        // text in the table.
        for (int i = 0; i < 299; ++i) {
            succeeded << QString("%1.mp3").arg(i);
        }
        QCOMPARE(export_run::outcome_line(succeeded, {{"f1.wav", error}}),
                 QString("299 von 300 konvertiert, 1 Fehler"));
    }

    // Every run that reached its end is recorded, also one in which every file failed; a run
    // stopped before it converted anything is not.
    void belongs_in_history_data() {
        QTest::addColumn<QStringList>("succeeded");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("converted") << QStringList{"a.mp3"} << 0 << 0 << true;
        QTest::newRow("every file failed") << QStringList{} << 2 << 0 << true;
        QTest::newRow("stopped after one file") << QStringList{"a.mp3"} << 0 << 2 << true;
        // Taken together the rows give the rule: a run is left out when nothing was converted and
        // at least one entry was cancelled. Two failures without a cancelled entry are recorded.
        QTest::newRow("stopped before any file") << QStringList{} << 0 << 2 << false;
        // A failure does not make a stopped run count, because still nothing was converted.
        QTest::newRow("stopped after a failure") << QStringList{} << 1 << 2 << false;
    }

    void belongs_in_history() {
        QFETCH(QStringList, succeeded);
        QFETCH(int, failures);
        QFETCH(int, cancelled);
        QFETCH(bool, recorded);
        QCOMPARE(export_run::belongs_in_history(succeeded, not_converted(failures, cancelled)),
                 recorded);
    }
};

// Generates main() with a QCoreApplication, so the tests run without a display. The moc file has
// to be included below because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestExportRun)
#include "test_export_run.moc"
