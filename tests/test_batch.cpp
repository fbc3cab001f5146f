/*
 * Runs whole batches of small generated recordings through FFmpeg and compares what was reported
 * and what was written with what the list of entries promises. A Recording gathers the callbacks
 * of a run: running reports arrive from worker threads, final reports and the completion on the
 * thread that called the batch, and the checks read the Recording after the call has returned.
 * Output is then examined on disk by name, hash, duration and tags. Path planning, start order and
 * the conversion of a single entry are also called directly, without a batch around them. The
 * tests share one temporary folder for inputs and take a new export folder for each run, so
 * outputs of one test cannot disturb the next.
 */
#include "id3_snapshot.h"
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/conversion/converter_detail.h"
#include "wavrel_converter/conversion/pending_output.h"
#include "wavrel_converter/platform/file_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <optional>

using namespace wavrel;
using test::file_hash;
using test::files_below;
using namespace wavrel::converter;

namespace {

// One call of the progress callback. In a running report the name is the stem of the input, such
// as "Gottesdienst"; in a final report it is the name of the result, "Gottesdienst.mp3", or the
// input's own file name after a failure.
struct Report {
    int index;
    int percent;
    QString name;
    bool final_thread; // on the thread that runs the batch
    std::optional<Outcome> ended;
};

// Everything a batch reported, in the order it arrived.
struct Recording {
    // Guards the reports while a batch runs, since several workers append to them. The checks
    // after the batch read without it, which is sound because the call has returned by then.
    std::mutex mutex;
    QList<Report> reports;
    int completions = 0;
    QStringList succeeded;
    QList<FailedFile> failed;
    QList<FileNote> notes;

    // Copies the reports of one entry in arrival order, so the last element is that entry's latest
    // report. It takes no lock and is meant for the time after the run.
    QList<Report> of(int index) {
        QList<Report> found;
        std::copy_if(reports.begin(), reports.end(), std::back_inserter(found),
                     [&](const Report& report) { return report.index == index; });
        return found;
    }
};

// Returns a callback that holds the recording by reference, so the recording must outlive the
// batch; the extra callback is copied. Passing a null batch thread marks no report as final, which
// suits a conversion called without a batch.
ProgressCallback record_progress(Recording& recording, QThread* batch_thread,
                                 const ProgressCallback& also = {}) {
    return [&recording, batch_thread, also](int index, int percent, const QString& name,
                                            std::optional<Outcome> ended) {
        {
            // The lock ends before the extra callback is called. That callback may block for a
            // long time, as the one that holds back the first entry does, and the other workers
            // must still be able to record their reports meanwhile.
            std::scoped_lock lock(recording.mutex);
            recording.reports << Report{index, percent, name,
                                        QThread::currentThread() == batch_thread, ended};
        }
        if (also) {
            also(index, percent, name, ended);
        }
    };
}

// Counts the calls and overwrites the lists, so a test can tell "never completed" (0) and
// "completed twice" (2) from the one completion it expects.
CompletionCallback record_completion(Recording& recording) {
    return [&recording](const QStringList& succeeded, const QList<FailedFile>& failed,
                        const QList<FileNote>& notes) {
        ++recording.completions;
        recording.succeeded = succeeded;
        recording.failed = failed;
        recording.notes = notes;
    };
}

// An entry for a file below root, with rel_dir taken from the relative path as a folder
// pick would give it.
FileEntry entry_below(const QString& root, const QString& relative) {
    // A bare file name has "." as its path, which becomes an empty rel_dir: "y.wav" gives "",
    // while "Teil 2/Abschnitt/z.wav" gives "Teil 2/Abschnitt", with backslashes on Windows.
    const QString folder = QFileInfo(relative).path();
    return {QDir(root).filePath(relative), folder == "." ? "" : QDir::toNativeSeparators(folder)};
}

// Writes ten bytes that have no RIFF header, whatever the suffix of the path says, and returns the
// path so that a call can stand inside an entry. The folder must exist already. The file is closed
// on return, so its content can be hashed or inspected at once.
QString make_text_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("kein Audio") < 0) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
    return path;
}

// Rounds the duration that ffprobe reads to full seconds, so small additions by an encoder do not
// matter. Halves go up: 1.5 seconds count as 2. Output that is no number gives 0, which matches
// none of the expected lengths.
int whole_seconds(const QString& path) {
    return qRound(test::run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                             "-of", "default=noprint_wrappers=1:nokey=1", path})
                      .trimmed()
                      .toDouble());
}

// The temporary that a run killed while it wrote final_path left behind, with the run's
// lock: the run's process is gone without cleaning up.
QString temporary_of_a_killed_run(const QString& final_path) {
    // Both objects are created with new and never deleted, so no destructor runs when the function
    // returns its path, and the temporary and the lock are still there when the copy is killed.
    const QString path = test::system::run_in_killed_copy([&final_path] {
        auto* run = new OutputRun;
        auto* output = new PendingOutput(final_path, *run);
        return make_text_file(output->path());
    });
    // An empty path must stop the test here: later checks ask whether the temporary no longer
    // exists, and for an empty path that would hold without anything having been removed.
    if (path.isEmpty()) {
        throw std::runtime_error("the killed run left nothing");
    }
    return path;
}

// A stem that makes, with "." and `format` after it, a name of 250 in the system's measure,
// a few short of the longest a name may be: `first`, then `repeated` as often as it fits, then
// "y" up to the length.
QString stem_of_250(const QString& first, const QString& repeated, const QString& format) {
    // Measures the complete name, with dot and format, because the limit applies to that and not
    // to the stem.
    const auto length = [&format](const QString& stem) {
        return platform::name_length(stem + '.' + format);
    };
    QString stem = first;
    // Whole repetitions only, so a character of several bytes is never split. With "x", "ä" and
    // "ogg" counted in bytes, 122 repetitions give 1 + 244 + 4 = 249, and one "y" brings the name
    // to 250. The repeated text must not be empty, or the loop would not end.
    while (length(stem + repeated) <= 250) {
        stem += repeated;
    }
    while (length(stem) < 250) {
        stem += 'y';
    }
    return stem;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Inputs made by one test stay in the shared
// input folder for the later ones; a test that uses a name again writes the file anew.
class TestBatch : public QObject {
    Q_OBJECT

private:
    // The encoder check keeps its answer in the configuration folder of this home.
    test::TemporaryHome home_;
    // Holds the inputs, the cover and the export folders, and deletes them all when the test
    // object goes.
    QTemporaryDir dir_;
    QString inputs_;
    QString cover_;
    int exports_ = 0;

    // Only makes up a name, "export1", "export2" and so on; the folder itself is not created.
    // Tests that need it beforehand create it, and one puts a symbolic link in its place, which
    // needs the path to be free.
    QString new_export_dir() { return dir_.filePath(QString("export%1").arg(++exports_)); }

    // A WAV file below the input folder, as a folder pick would list it.
    FileEntry wav(const QString& relative, double seconds = 1.0) {
        // The folder is made before the recording is written into it, so the relative path may
        // name sub-folders that do not exist yet. The entry's rel_dir comes from the same relative
        // path.
        const FileEntry entry = entry_below(inputs_, relative);
        QDir().mkpath(QFileInfo(entry.full_path).absolutePath());
        test::make_wav(entry.full_path, seconds);
        return entry;
    }

private slots:
    // Runs once before the tests. The cover is a real, readable PNG, in contrast to the text file
    // that a later test passes off as a picture.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        inputs_ = dir_.filePath("aufnahmen");
        cover_ = dir_.filePath("cover.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(cover_, "PNG"));
    }

    // Entry 0, the longest, starts first and is held back in its first running report until
    // the other three have had their final reports, so the finishing order (1, 3, 2, 0: the
    // unreadable file starts last) differs from the list order on any machine. With one
    // worker instead of two the hold would run into its time-out.
    void mixed_batch_on_two_workers() {
        // The durations are 2, 1, none and 1 seconds, so the start order is 0, 1, 3, 2. While one
        // worker is held at entry 0, the other works through 1, 3 and 2 in turn, which makes the
        // finishing order predictable.
        const QList<FileEntry> entries{
            wav("Gottesdienst.wav", 2.0),
            wav("Teil 1/a.b.wav"),
            {make_text_file(QDir(inputs_).filePath("notiz.wav")), ""},
            wav("Schluss.wav"),
        };
        const ExportMetadata meta{
            .artist = "Chor", .album = "Ostern", .year = "2026", .cover = cover_};
        const QString export_dir = new_export_dir();
        Recording recording;
        // One permit for each final report of entries 1, 2 and 3; the held worker needs all three
        // to go on.
        QSemaphore others_final;
        // A single permit, so only the first running report of entry 0 waits and its later ones
        // pass straight through.
        QSemaphore hold_once(1);
        bool held = false;
        const ProgressCallback hold_first_entry = [&](int index, int, const QString& name,
                                                      std::optional<Outcome>) {
            // The test object lives on the thread that runs the batch, so this branch sees the
            // final reports and the other one the running reports of the workers. The thread has
            // to decide here, as the name cannot: the stem "a.b" contains a dot in its running
            // reports too.
            if (QThread::currentThread() == thread()) {
                if (index != 0 && name.contains('.')) {
                    others_final.release();
                }
            } else if (index == 0 && hold_once.tryAcquire()) {
                // Waits at most 120000 ms, two minutes. On a time-out it returns false, so a batch
                // that does not run two files side by side fails the check on this flag and does
                // not hang.
                held = others_final.tryAcquire(3, 120000);
            }
        };

        run_batch_conversion(
            {.entries = entries, .export_dir = export_dir, .meta = meta, .max_workers = 2},
            record_progress(recording, thread(), hold_first_entry), record_completion(recording));

        QVERIFY2(held, "the other entries did not finish while the first was running");
        QCOMPARE(recording.completions, 1);
        // The succeeded names come in finishing order, which is why the first entry of the list
        // stands last.
        QCOMPARE(recording.succeeded, (QStringList{"a.b.mp3", "Schluss.mp3", "Gottesdienst.mp3"}));
        QCOMPARE(recording.failed.size(), 1);
        QCOMPARE(recording.failed[0].name, QString("notiz.wav"));
        QCOMPARE(recording.failed[0].error,
                 QString("Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt."));

        // One final report of 100 per index, after its running reports, in finishing order.
        const QStringList result_names{"Gottesdienst.mp3", "a.b.mp3", "notiz.wav", "Schluss.mp3"};
        // The unreadable file has an empty stem here because no running report of it is expected,
        // so this value is never compared.
        const QStringList stems{"Gottesdienst", "a.b", "", "Schluss"};
        QList<int> final_order;
        for (const Report& report : recording.reports) {
            if (report.final_thread) {
                final_order << report.index;
            }
        }
        QCOMPARE(final_order, (QList<int>{1, 3, 2, 0}));
        for (int index = 0; index < entries.size(); ++index) {
            const QList<Report> reports = recording.of(index);
            QVERIFY(!reports.isEmpty());
            const Report& last = reports.last();
            QVERIFY2(last.final_thread, qPrintable(QString("index %1").arg(index)));
            QCOMPARE(last.percent, 100);
            QCOMPARE(last.name, result_names[index]);
            // All reports but the last must come from a worker and carry the stem; only the last
            // one, checked above, has the name of the result.
            for (const Report& running : reports.first(reports.size() - 1)) {
                QVERIFY(!running.final_thread);
                QCOMPARE(running.name, stems[index]);
                QVERIFY(running.percent >= 0 && running.percent <= 100);
            }
            QCOMPARE(reports.size() > 1, index != 2); // only the failure has no running report
        }

        // Track numbers follow the list, not the finishing order; rel_dir is ignored.
        QCOMPARE(files_below(export_dir),
                 (QStringList{"Gottesdienst.mp3", "Schluss.mp3", "a.b.mp3"}));
        // The number is the index plus one, and a failed entry keeps its place: "notiz.wav" would
        // have been 3, so "Schluss" gets 4 and not 3.
        const QStringList tracks{"1", "2", "", "4"};
        for (int index : {0, 1, 3}) {
            const test::Id3Snapshot tag =
                test::read_id3(QDir(export_dir).filePath(result_names[index]));
            QCOMPARE(tag.text("TRCK"), tracks[index]);
            QCOMPARE(tag.text("TIT2"), stems[index]);
            QCOMPARE(tag.text("TPE1"), QString("Chor"));
            QCOMPARE(tag.text("TALB"), QString("Ostern"));
            QCOMPARE(tag.text("TDRC"), QString("2026"));
            QCOMPARE(tag.pictures.size(), 1);
        }
    }

    void sub_folders_mirrored_only_with_use_subdirs_data() {
        QTest::addColumn<bool>("use_subdirs");
        QTest::addColumn<QStringList>("expected");
        // The expected lists are sorted by path, as files_below returns them, with capitals before
        // small letters. They therefore differ from the order of the entries.
        QTest::newRow("mirrored") << true
                                  << QStringList{"Teil 1/x.mp3", "Teil 2/Abschnitt/z.mp3", "y.mp3"};
        QTest::newRow("flat") << false << QStringList{"x.mp3", "y.mp3", "z.mp3"};
    }

    void sub_folders_mirrored_only_with_use_subdirs() {
        QFETCH(bool, use_subdirs);
        QFETCH(QStringList, expected);
        const QList<FileEntry> entries{wav("Teil 1/x.wav"), wav("y.wav"),
                                       wav("Teil 2/Abschnitt/z.wav")};
        const QString export_dir = new_export_dir();
        Recording recording;

        // An empty progress callback is allowed; only the completion is of interest here.
        run_batch_conversion({.entries = entries,
                              .export_dir = export_dir,
                              .max_workers = 2,
                              .use_subdirs = use_subdirs},
                             {}, record_completion(recording));

        QCOMPARE(recording.failed.size(), 0);
        QCOMPARE(files_below(export_dir), expected);
    }

    // Compares the first three bytes of the output, the length of the shortest marker, ID3. That
    // tells the container that was really written and not just the suffix of the name.
    void output_named_after_the_stem_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("mp3 tagged") << "mp3" << QByteArray("ID3");
        QTest::newRow("flac untagged") << "flac" << QByteArray("fLa");
        QTest::newRow("ogg untagged") << "ogg" << QByteArray("Ogg");
        QTest::newRow("wav untagged") << "wav" << QByteArray("RIF");
    }

    void output_named_after_the_stem() {
        QFETCH(QString, format);
        QFETCH(QByteArray, magic);
        const FileEntry entry = wav("a.b.wav");
        const QString export_dir = new_export_dir();
        Recording recording;

        run_batch_conversion({.entries = {entry},
                              .export_dir = export_dir,
                              .meta = {.cover = cover_},
                              .audio_settings = {.output_format = format}},
                             {}, record_completion(recording));

        // Only the last suffix of the input is replaced: "a.b.wav" becomes "a.b.flac", not
        // "a.flac".
        const QString name = "a.b." + format;
        QCOMPARE(recording.succeeded, QStringList{name});
        QFile output(QDir(export_dir).filePath(name));
        QVERIFY(output.open(QIODevice::ReadOnly));
        QCOMPARE(output.read(3), magic);
    }

    // A pool that started all eight threads at once would show them in the process.
    void two_entries_on_eight_workers_start_two_threads() {
        if (!test::system::thread_count()) {
            QSKIP("the system does not tell how many threads the process runs");
        }
        const QList<FileEntry> entries{wav("eins.wav", 2.0), wav("zwei.wav", 2.0)};
        // Taken after the inputs are made and directly before the batch, so the difference later
        // on counts the threads that the batch added.
        const int before = *test::system::thread_count();
        std::mutex mutex;
        int most = before;
        const ProgressCallback count_threads = [&](int, int, const QString&,
                                                   std::optional<Outcome>) {
            // Called from the workers as well as from the batch's own thread, so the maximum is
            // updated under a lock. A count that cannot be read becomes 0 and leaves the maximum
            // as it is.
            const int now = test::system::thread_count().value_or(0);
            std::scoped_lock lock(mutex);
            most = std::max(most, now);
        };

        run_batch_conversion({.entries = entries, .export_dir = new_export_dir(), .max_workers = 8},
                             count_threads);

        // At least one extra thread shows that the count was taken while workers ran; at most two
        // shows that the number of entries, not the allowed eight, sets how many start.
        QVERIFY2(
            most - before >= 1 && most - before <= 2,
            qPrintable(QString("%1 threads before, %2 during the batch").arg(before).arg(most)));
        // None is left behind. Qt's join returns when a thread's work has ended; the system
        // thread itself is gone a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(*test::system::thread_count(), before, 10000);
    }

    // Names that differ only in case coincide. "predigt" cannot take the number 2, because that is
    // the third entry's own name, so it gets 3. The inputs last 1, 2 and 3 seconds, which lets the
    // length of each output prove where it came from.
    void coinciding_outputs_kept_under_distinct_names() {
        const QList<FileEntry> entries{
            wav("A/Predigt.wav", 1.0),
            wav("B/predigt.wav", 2.0),
            wav("C/Predigt (2).wav", 3.0),
        };
        const QString export_dir = new_export_dir();
        Recording recording;

        run_batch_conversion({.entries = entries, .export_dir = export_dir, .max_workers = 3},
                             record_progress(recording, thread()), record_completion(recording));

        // In the order of the entries, for the checks by index below; the listing of the folder
        // has its own, sorted order.
        const QStringList names{"Predigt.mp3", "predigt (3).mp3", "Predigt (2).mp3"};
        QCOMPARE(files_below(export_dir),
                 (QStringList{"Predigt (2).mp3", "Predigt.mp3", "predigt (3).mp3"}));
        for (int index = 0; index < names.size(); ++index) {
            // Each output holds its own input: 1, 2 and 3 seconds.
            QCOMPARE(whole_seconds(QDir(export_dir).filePath(names[index])), index + 1);
            QCOMPARE(recording.of(index).last().name, names[index]);
            QVERIFY(recording.succeeded.contains(names[index]));
        }
    }

    // WAV into the folder of the recordings: the first entry's output would be its own
    // input, the second entry's output the first entry's input. FFmpeg refuses only the
    // first case by itself, as it compares the two path texts.
    void output_never_replaces_an_input() {
        // The first entry steps aside from its own input and takes "Predigt (2).wav". The second
        // wants "Predigt.wav" too, finds it is an input and the number 2 taken, and gets 3. The
        // lengths of 2 and 1 seconds show that the two outputs were not swapped.
        const FileEntry recording_here = wav("ziel/Predigt.wav", 2.0);
        const FileEntry recording_elsewhere = wav("anders/Predigt.wav", 1.0);
        const QString folder = QFileInfo(recording_here.full_path).absolutePath();
        const QByteArray before = file_hash(recording_here.full_path);
        Recording recording;

        run_batch_conversion({.entries = {recording_here, recording_elsewhere},
                              .export_dir = folder,
                              .audio_settings = {.output_format = "wav"},
                              .max_workers = 1},
                             {}, record_completion(recording));

        QCOMPARE(file_hash(recording_here.full_path), before);
        QCOMPARE(recording.succeeded, (QStringList{"Predigt (2).wav", "Predigt (3).wav"}));
        QCOMPARE(whole_seconds(QDir(folder).filePath("Predigt (2).wav")), 2);
        QCOMPARE(whole_seconds(QDir(folder).filePath("Predigt (3).wav")), 1);
    }

    // The export folder reaches the recordings by another path. The recording stays as it
    // was, and the output takes the first free name, as for the same path.
    void output_never_replaces_an_input_by_another_path_data() {
        QTest::addColumn<bool>("hard_link");
        QTest::newRow("export folder is a link to the recordings' folder") << false;
        QTest::newRow("hard link of the recording at the output's path") << true;
    }

    void output_never_replaces_an_input_by_another_path() {
        QFETCH(bool, hard_link);
        // The flag is part of the folder's name, so each row has a recording of its own and a link
        // made for one row cannot touch the other's.
        const FileEntry recording = wav(QString("anderer Weg %1/Predigt.wav").arg(hard_link), 2.0);
        const QString recordings_folder = QFileInfo(recording.full_path).absolutePath();
        const QString export_dir = new_export_dir();
        if (hard_link) {
            // The export folder has to exist before a link can be placed in it. Both names then
            // stand for the same file content, so writing to the output's name would change the
            // recording itself.
            QVERIFY(QDir().mkpath(export_dir));
            QVERIFY(test::system::make_hard_link(recording.full_path,
                                                 QDir(export_dir).filePath("Predigt.wav")));
        } else {
            if (const QString reason = test::system::symbolic_links_missing_reason();
                !reason.isEmpty()) {
                QSKIP(qPrintable(reason));
            }
            // The link takes the place of the export folder, which therefore must not have been
            // created. Everything written to the export folder lands among the recordings.
            QVERIFY(test::system::make_symbolic_link(recordings_folder, export_dir));
        }
        // Hashed after the link is made and before the run, so any change found afterwards comes
        // from the run.
        const QByteArray before = file_hash(recording.full_path);
        Recording recording_run;

        run_batch_conversion({.entries = {recording},
                              .export_dir = export_dir,
                              .audio_settings = {.output_format = "wav"},
                              .max_workers = 1},
                             {}, record_completion(recording_run));

        QCOMPARE(file_hash(recording.full_path), before);
        QCOMPARE(recording_run.succeeded, QStringList{"Predigt (2).wav"});
        QCOMPARE(whole_seconds(QDir(export_dir).filePath("Predigt (2).wav")), 2);
    }

    // At its start a run removes, in the folders it writes to, what a run that was killed
    // left there: its temporaries and its lock. Nothing else: not the user's files named like
    // temporaries, not a name of ours without its run's lock or beside a lock file that is no
    // run's, no link or pipe, and not the temporary of a run still writing, in whichever
    // folder, also when the second run's export folder is a sub-folder the first writes into;
    // both runs then succeed.
    void only_abandoned_temporaries_are_removed_data() {
        QTest::addColumn<QStringList>("user_files"); // below the first run's export folder
        QTest::addColumn<QString>("other_run");      // "killed", "live" or none
        QTest::addColumn<QString>("other_output");   // the other run's output, below that folder
        QTest::addColumn<QString>("export_below");   // this run's export folder, below it
        QTest::addColumn<bool>("removed");           // the other run's temporary
        // All of these are filled with plain text. The temporary with 0123456789ab in its name has
        // no lock beside it; the one with abcdefghijkl has a matching lock file in "Teil 1", but
        // one that no run wrote. Each must come through with its content unchanged.
        QTest::newRow("the user's files named like temporaries")
            << QStringList{".Notizen.wavrel-tmp-12345678.txt", ".Aufnahme.wavrel-tmp-zzzzzzzz.wav",
                           "Teil 1/.Lied.wavrel-tmp-0123456789ab-1.mp3",
                           "Teil 1/.Chor.wavrel-tmp-abcdefghijkl-2.mp3",
                           "Teil 1/.wavrel-run-abcdefghijkl.lock"}
            << ""
            << ""
            << "" << false;
        // The run's only output goes to "Teil 1", yet the leftover lies in the export folder
        // itself, so that folder must be cleaned even when no file is written directly into it.
        QTest::newRow("killed run's, in the export folder") << QStringList() << "killed"
                                                            << "Predigt.mp3"
                                                            << "" << true;
        QTest::newRow("killed run's, in a mirrored sub-folder") << QStringList() << "killed"
                                                                << "Teil 1/Predigt.mp3"
                                                                << "" << true;
        // The killed run exported to the folder above and mirrored into "Teil 1"; the new run
        // exports straight into "Teil 1". The leftover must be recognised although the two export
        // folders differ.
        QTest::newRow("killed run's, in this run's export folder below")
            << QStringList() << "killed"
            << "Teil 1/Predigt.mp3"
            << "Teil 1" << true;
        QTest::newRow("live run's, in the export folder") << QStringList() << "live"
                                                          << "Predigt.mp3"
                                                          << "" << false;
        QTest::newRow("live run's, in a mirrored sub-folder") << QStringList() << "live"
                                                              << "Teil 1/Predigt.mp3"
                                                              << "" << false;
        QTest::newRow("live run's, in this run's export folder below") << QStringList() << "live"
                                                                       << "Teil 1/Predigt.mp3"
                                                                       << "Teil 1" << false;
    }

    void only_abandoned_temporaries_are_removed() {
        QFETCH(QStringList, user_files);
        QFETCH(QString, other_run);
        QFETCH(QString, other_output);
        QFETCH(QString, export_below);
        QFETCH(bool, removed);
        const QDir first_export(new_export_dir());
        QVERIFY(first_export.mkpath("Teil 1"));
        QMap<QString, QByteArray> user_hashes;
        for (const QString& name : user_files) {
            user_hashes[name] = file_hash(make_text_file(first_export.filePath(name)));
        }
        // The order of these two matters: the output refers to the run and is declared after it,
        // so it is destroyed first. Both stay alive through the batch, which keeps the other run a
        // live one.
        std::optional<OutputRun> live_run;
        std::optional<PendingOutput> live_output;
        QString temporary;
        const QString other_final = first_export.filePath(other_output);
        if (other_run == "killed") {
            if (const QString reason = test::system::killed_copy_missing_reason();
                !reason.isEmpty()) {
                QSKIP(qPrintable(reason));
            }
            temporary = temporary_of_a_killed_run(other_final);
        } else if (other_run == "live") {
            live_run.emplace();
            live_output.emplace(other_final, *live_run);
            temporary = make_text_file(live_output->path());
        }
        // Names a killed run's temporaries could have, though no regular files.
        QStringList no_files;
        if (other_run == "killed") {
            // Each replacement works on a copy, so the path of the real temporary stays as it was.
            // From a name ending in "-1.mp3" come two with the same run's mark and the numbers 2
            // and 3.
            no_files << QString(temporary).replace("-1.mp3", "-2.mp3")
                     << QString(temporary).replace("-1.mp3", "-3.mp3");
            // The link leads to the cover, a regular file, so a check that follows links would
            // take it for one. It has to be judged as a link.
            QVERIFY(test::system::make_symbolic_link(cover_, no_files[0]));
            QVERIFY(test::system::make_fifo(no_files[1]));
        }
        const QString lock_folder = QFileInfo(other_final).path();
        const auto lock_files = [&] {
            // The names begin with a dot, so without the Hidden filter they would not be listed on
            // Linux and the comparison would hold for two empty lists.
            return QDir(lock_folder).entryList({".wavrel-run-*.lock"}, QDir::Files | QDir::Hidden);
        };
        const QStringList locks_before = lock_files();

        Recording recording;
        // Both choices end in "Teil 1/Lied.mp3" below the first export folder: either the
        // sub-folder is mirrored, or the export folder is already "Teil 1" and the entry lies at
        // the top.
        run_batch_conversion(
            {.entries = {wav(export_below.isEmpty() ? "Teil 1/Lied.wav" : "Lied.wav")},
             .export_dir = first_export.filePath(export_below),
             .max_workers = 1,
             .use_subdirs = true},
            {}, record_completion(recording));

        QCOMPARE(recording.succeeded, QStringList{"Lied.mp3"});
        QVERIFY(QFileInfo::exists(first_export.filePath("Teil 1/Lied.mp3")));
        for (auto user_file = user_hashes.begin(); user_file != user_hashes.end(); ++user_file) {
            QCOMPARE(file_hash(first_export.filePath(user_file.key())), user_file.value());
        }
        for (const QString& path : no_files) {
            QVERIFY2(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), qPrintable(path));
        }
        if (other_run.isEmpty()) {
            return;
        }
        QCOMPARE(QFileInfo::exists(temporary), !removed);
        // After a killed run no lock at all may be left in the folder, neither the old one nor
        // that of the run just finished. Beside a live run exactly the locks from before must
        // remain.
        QCOMPARE(lock_files(), removed ? QStringList() : locks_before);
        // The live run goes on to publish its output. That works only if the batch left its
        // temporary in place.
        if (live_output) {
            live_output->publish(false, QFileInfo(temporary).size());
            QVERIFY(QFileInfo::exists(other_final));
        }
    }

    // An output name of 250 bytes, a few bytes short of the longest a name may be, converts,
    // is tagged and takes its name: the stem in the temporary's name is cut short instead,
    // between two characters, also where a character takes several bytes or code points.
    // The lengths as the system counts them: bytes on Linux, UTF-16 units on Windows.
    void longest_output_names_publish_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("format");
        // ".mp3" takes four of the 250, so the stem is 246 letters long.
        QTest::newRow("ASCII, mp3") << stem_of_250("", "a", "mp3") << "mp3";
        QTest::newRow("umlauts of two bytes, ogg") << stem_of_250("x", "ä", "ogg") << "ogg";
        QTest::newRow("emoji of four bytes, mp3") << stem_of_250("x", "🎵", "mp3") << "mp3";
        QTest::newRow("umlauts of two code points, flac")
            << stem_of_250("xy", QString::fromUtf8("a\u0308"), "flac") << "flac";
    }

    void longest_output_names_publish() {
        QFETCH(QString, stem);
        QFETCH(QString, format);
        if (const QString reason = test::system::long_name_missing_reason(stem + '.' + format);
            !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        const QString export_dir = new_export_dir();
        QStringList temporaries;
        // Looks into the export folder at the first running report, while the temporary still has
        // its own name. There is a single entry, so no second worker writes to the list, and once
        // a name has been found the folder is not read again.
        const ProgressCallback look_at_the_temporary = [&](int, int percent, const QString&,
                                                           std::optional<Outcome>) {
            if (percent < 100 && temporaries.isEmpty()) {
                temporaries =
                    QDir(export_dir).entryList({"*.wavrel-tmp-*"}, QDir::Files | QDir::Hidden);
            }
        };
        Recording recording;
        run_batch_conversion({.entries = {wav(stem + ".wav")},
                              .export_dir = export_dir,
                              .meta = {.cover = cover_},
                              .audio_settings = {.output_format = format}},
                             look_at_the_temporary, record_completion(recording));

        QCOMPARE(recording.failed.size(), 0);
        QCOMPARE(files_below(export_dir), QStringList{stem + '.' + format});
        const QString output = QDir(export_dir).filePath(stem + '.' + format);
        // The title has to be the full stem in either tag format, which shows that the shortening
        // affects the temporary's name alone.
        const QString title = format == "mp3" ? test::read_id3(output).text("TIT2")
                                              : test::read_vorbis_tags(output).comments["TITLE"][0];
        QCOMPARE(title, stem);

        QCOMPARE(temporaries.size(), 1);
        const QString& temporary = temporaries[0];
        // 255 is the usual longest name of a file system; the marker and the run's mark must fit
        // into it together with the shortened stem.
        QVERIFY(platform::name_length(temporary) <= 255);
        // A name cut in the middle of a character's bytes could not be decoded and would show the
        // replacement character.
        QVERIFY2(!temporary.contains(QChar::ReplacementCharacter), qPrintable(temporary));
        // Takes the text between the leading dot and the marker. For ".abc.wavrel-tmp-…" the
        // marker is found at 4, so 3 characters are taken from position 1: "abc".
        const QString kept = temporary.mid(1, temporary.indexOf(".wavrel-tmp-") - 1);
        // The kept part must be truly shorter than the stem; otherwise the name would have fitted
        // and the row would test no cut.
        QVERIFY(stem.startsWith(kept) && kept.size() < stem.size());
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
        characters.setPosition(kept.size());
        // Checks whole characters as a reader sees them. A cut between "a" and the combining dots
        // after it would give valid text but lie inside a grapheme, and fails here.
        QVERIFY(characters.isAtBoundary());
    }

    // A pipe or a device among the recordings fails alone, before anything reads from it,
    // and the batch finishes.
    void inputs_that_are_no_regular_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "eine Pipe (FIFO)";
        QTest::newRow("device behind a link") << "ein Gerät";
    }

    void inputs_that_are_no_regular_files() {
        QFETCH(QString, kind);
        const FileEntry good = wav("spezial/gut.wav");
        const FileEntry special{QDir(inputs_).filePath("spezial/x.wav"), ""};
        // Both rows use the same path, so what the row before left there has to go before a new
        // link or pipe can be made.
        QFile::remove(special.full_path);
        if (kind == "ein Gerät") {
            if (const QString reason = test::system::endless_device_missing_reason();
                !reason.isEmpty()) {
                QSKIP(qPrintable(reason));
            }
            // The device never reaches its end, so a conversion that began to read it would not
            // finish.
            QVERIFY(QFile::link(test::system::endless_device(), special.full_path));
        } else {
            if (const QString reason = test::system::fifos_missing_reason(); !reason.isEmpty()) {
                QSKIP(qPrintable(reason));
            }
            QVERIFY(test::system::make_fifo(special.full_path));
        }
        const QString export_dir = new_export_dir();
        Recording recording;

        run_batch_conversion(
            {.entries = {special, good}, .export_dir = export_dir, .max_workers = 2}, {},
            record_completion(recording));

        // The special entry stands first in the list, so the success of the second shows that it
        // neither blocked the batch nor ended it.
        QCOMPARE(recording.succeeded, QStringList{"gut.mp3"});
        QCOMPARE(recording.failed.size(), 1);
        QCOMPARE(recording.failed[0].error, "Keine normale Datei, sondern " + kind + ": x.wav");
        QCOMPARE(files_below(export_dir), QStringList{"gut.mp3"});
    }

    // Relative export folders whose first part FFmpeg would read as a protocol or as an
    // option.
    void relative_export_folder_data() {
        QTest::addColumn<QString>("export_dir");
        QTest::newRow("colon") << "Proben:2026";
        QTest::newRow("leading dash") << "-Proben";
    }

    void relative_export_folder() {
        QFETCH(QString, export_dir);
        const QList<FileEntry> entries{wav("relativ/eins.wav"), wav("relativ/zwei.wav")};
        const QString working_dir = QDir::currentPath();
        // The working folder belongs to the whole process. It is set back before the checks,
        // because a failing QCOMPARE leaves the function at once and the later tests would then
        // run in the wrong folder.
        QVERIFY(QDir::setCurrent(dir_.path()));
        Recording recording;
        run_batch_conversion({.entries = entries, .export_dir = export_dir, .max_workers = 2}, {},
                             record_completion(recording));
        QVERIFY(QDir::setCurrent(working_dir));

        QCOMPARE(recording.failed.size(), 0);
        QCOMPARE(files_below(dir_.filePath(export_dir)), (QStringList{"eins.mp3", "zwei.mp3"}));
    }

    // A program that cannot be started fails the file with the reason.
    void ffmpeg_that_cannot_start_fails_the_file_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("not executable") << true;
        QTest::newRow("missing") << false;
    }

    void ffmpeg_that_cannot_start_fails_the_file() {
        QFETCH(bool, exists);
        const FileEntry entry = wav("Start.wav");
        const QString ffmpeg = dir_.filePath(exists ? "ffmpeg-ohne-x" : "ffmpeg-fehlt");
        if (exists) {
            // The file exists but is plain text without the right to be executed; in the other row
            // nothing is there at all. The two give different reasons for the failed start.
            make_text_file(ffmpeg);
        }
        // Called directly because it takes the path of the program as an argument. The failure
        // comes back in the result, not as an exception.
        const ConversionResult result =
            convert_file_entry(entry, 0, new_export_dir(), {}, false, ffmpeg, "ffprobe");
        const QString& error = result.error;
        QVERIFY2(error.startsWith("Programm konnte nicht gestartet werden: " +
                                  QDir::toNativeSeparators(ffmpeg) + " ("),
                 qPrintable(error));
        // The system words the reason, so the expected text depends on the platform and on whether
        // the file exists.
        const QString words = test::system::start_failure_words(exists);
        QVERIFY2(error.contains(words), qPrintable(error));
    }

    void plan_output_paths_data() {
        QTest::addColumn<QStringList>("inputs"); // below the input folder; the folder is rel_dir
        QTest::addColumn<bool>("use_subdirs");
        QTest::addColumn<bool>("into_input_folder");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("expected"); // below the export folder

        QTest::newRow("distinct names") << QStringList{"a.wav", "b.wav"} << false << false << "mp3"
                                        << QStringList{"a.mp3", "b.mp3"};
        // For ".wav" nothing would be left in front of the suffix, so the whole name serves as the
        // stem and the output becomes ".wav.mp3".
        QTest::newRow("inner dots and a dot file")
            << QStringList{"a.b.wav", ".wav"} << false << false << "mp3"
            << QStringList{"a.b.mp3", ".wav.mp3"};
        QTest::newRow("same stem, flattened")
            << QStringList{"A/Predigt.wav", "B/Predigt.wav", "C/Predigt.wav"} << false << false
            << "mp3" << QStringList{"Predigt.mp3", "Predigt (2).mp3", "Predigt (3).mp3"};
        QTest::newRow("same stem, mirrored")
            << QStringList{"A/Predigt.wav", "B/Predigt.wav"} << true << false << "mp3"
            << QStringList{"A/Predigt.mp3", "B/Predigt.mp3"};
        // Case is ignored when names are compared but kept in the result: the second entry stays
        // "PREDIGT" and only gains the number.
        QTest::newRow("same stem in another case")
            << QStringList{"A/Predigt.wav", "B/PREDIGT.wav"} << false << false << "mp3"
            << QStringList{"Predigt.mp3", "PREDIGT (2).mp3"};
        // The folder takes part in the comparison, so "Teil/x" and "teil/x" coincide, as they
        // would on a file system that ignores case. The folder's spelling is left as it is and the
        // number goes to the file name.
        QTest::newRow("mirrored folders in another case")
            << QStringList{"Teil/x.wav", "teil/x.wav"} << true << false << "flac"
            << QStringList{"Teil/x.flac", "teil/x (2).flac"};
        // One letter as a single code point and the same letter as "A" with a combining mark count
        // as the same name, though their code points differ. Each output keeps the form of its
        // input.
        QTest::newRow("composed and decomposed umlaut")
            << QStringList{QString::fromUtf8("A/\u00c4.wav"), QString::fromUtf8("B/A\u0308.wav")}
            << false << false << "mp3"
            << QStringList{QString::fromUtf8("\u00c4.mp3"), QString::fromUtf8("A\u0308 (2).mp3")};
        // The names that entries have by themselves are settled first. The second "Predigt"
        // therefore skips 2, although the entry that owns it comes later in the list, and takes 3.
        QTest::newRow("a new name leaves another entry its own")
            << QStringList{"A/Predigt.wav", "B/Predigt.wav", "Predigt (2).wav"} << false << false
            << "mp3" << QStringList{"Predigt.mp3", "Predigt (3).mp3", "Predigt (2).mp3"};
        // Windows takes such names for devices: the output would reach no file.
        QTest::newRow("device names marked")
            << QStringList{"con.wav",  "AUX.wav",      "Teil/COM1.wav",
                           "lpt9.wav", "nul.live.wav", "prn .wav"}
            << true << false << "mp3" << QStringList{"con-.mp3",  "AUX-.mp3",      "Teil/COM1-.mp3",
                                                     "lpt9-.mp3", "nul-.live.mp3", "prn- .mp3"};
        QTest::newRow("names that only begin like a device")
            << QStringList{"console.wav", "COM10.wav", "xaux.wav", "con-.wav"} << false << false
            << "mp3" << QStringList{"console.mp3", "COM10.mp3", "xaux.mp3", "con-.mp3"};
        // Marking turns "con" into "con-", which the first entry already has. The check for
        // coinciding names must thus see the marked name, and the number is added to that: "con-
        // (2)".
        QTest::newRow("a marked device name meets a real one")
            << QStringList{"A/con-.wav", "B/con.wav"} << false << false << "flac"
            << QStringList{"con-.flac", "con- (2).flac"};
        QTest::newRow("output on its own input") << QStringList{"Predigt.wav"} << false << true
                                                 << "wav" << QStringList{"Predigt (2).wav"};
        // The first entry is flattened onto the second one's input and moves to 2. The second
        // would hit its own input, finds 2 taken and gets 3.
        QTest::newRow("output on another entry's input")
            << QStringList{"Teil 1/Predigt.wav", "Predigt.wav"} << false << true << "wav"
            << QStringList{"Predigt (2).wav", "Predigt (3).wav"};
        // With another suffix the output does not meet the recording, so no number is added even
        // in the same folder.
        QTest::newRow("other format beside the input")
            << QStringList{"Predigt.wav"} << false << true << "mp3" << QStringList{"Predigt.mp3"};
    }

    void plan_output_paths() {
        QFETCH(QStringList, inputs);
        QFETCH(bool, use_subdirs);
        QFETCH(bool, into_input_folder);
        QFETCH(QString, format);
        QFETCH(QStringList, expected);
        // Planning looks at the text of the paths only; none of them exists.
        const QString input_dir = QDir::rootPath() + "wavrel-plan/in";
        const QString export_dir =
            into_input_folder ? input_dir : QDir::rootPath() + "wavrel-plan/out";
        QList<FileEntry> entries;
        for (const QString& input : inputs) {
            entries << entry_below(input_dir, input);
        }

        const QStringList planned = _plan_output_paths(entries, export_dir, use_subdirs, format);

        QStringList relative;
        for (const QString& path : planned) {
            // Turned back into paths below the export folder, so the expected lists hold on any
            // system whatever its root is called.
            relative << QDir(export_dir).relativeFilePath(path);
        }
        QCOMPARE(relative, expected);
    }

    void start_order_data() {
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<QList<qsizetype>>("expected");

        // The result lists indexes in the order they start: 300, 60.5, 60 and 20 seconds are the
        // entries 1, 2, 0 and 3. The half second shows that fractions count.
        QTest::newRow("longest first")
            << QList<double>{60, 300, 60.5, 20} << QList<qsizetype>{1, 2, 0, 3};
        QTest::newRow("ties keep the list order")
            << QList<double>{30, 90, 30, 90, 30} << QList<qsizetype>{1, 3, 0, 2, 4};
        // A duration of 0 stands for unknown. Entries 1 (5 s) and 3 (2.5 s) start first, then 0
        // and 2 in the order of the list.
        QTest::newRow("unknown durations last, in list order")
            << QList<double>{0, 5, 0, 2.5} << QList<qsizetype>{1, 3, 0, 2};
        QTest::newRow("single entry") << QList<double>{0} << QList<qsizetype>{0};
        QTest::newRow("no entries") << QList<double>{} << QList<qsizetype>{};
    }

    void start_order() {
        QFETCH(QList<double>, durations);
        QFETCH(QList<qsizetype>, expected);
        QCOMPARE(_start_order(durations), expected);
    }

    // One worker makes the start order visible as the order of the first running reports.
    // The longest file starts first, yet indexes, the names of coinciding outputs (the
    // later entry of "Lied.wav" gets "Lied (2).mp3" although it starts earlier) and track
    // numbers follow the list.
    void longest_first_while_the_list_order_stays() {
        const QList<FileEntry> entries{
            wav("Eingang.wav", 0.5),     wav("Teil 1/Lied.wav", 1.0),
            wav("Predigt.wav", 2.5),     {make_text_file(QDir(inputs_).filePath("defekt.wav")), ""},
            wav("Teil 2/Lied.wav", 1.5),
        };
        const QString export_dir = new_export_dir();
        Recording recording;

        run_batch_conversion({.entries = entries,
                              .export_dir = export_dir,
                              .meta = {.artist = "Chor"},
                              .max_workers = 1},
                             record_progress(recording, thread()), record_completion(recording));

        QList<int> started;
        for (const Report& report : recording.reports) {
            // Keeps the first running report of each entry and ignores the later ones, which
            // leaves the entries in the order they began.
            if (!report.final_thread && !started.contains(report.index)) {
                started << report.index;
            }
        }
        QCOMPARE(started, (QList<int>{2, 4, 1, 0})); // the unreadable file has no running report
        QList<int> final_order;
        for (const Report& report : recording.reports) {
            if (report.final_thread) {
                final_order << report.index;
            }
        }
        // With one worker the files finish in the order they start: 2.5, 1.5, 1.0 and 0.5 seconds,
        // and last the one without a readable duration.
        QCOMPARE(final_order, (QList<int>{2, 4, 1, 0, 3}));
        QCOMPARE(recording.succeeded,
                 (QStringList{"Predigt.mp3", "Lied (2).mp3", "Lied.mp3", "Eingang.mp3"}));
        QCOMPARE(recording.failed.size(), 1);
        QCOMPARE(recording.failed[0].index, 3);
        QCOMPARE(recording.failed[0].error,
                 QString("Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt."));

        const QStringList names{"Eingang.mp3", "Lied.mp3", "Predigt.mp3", "", "Lied (2).mp3"};
        for (int index : {0, 1, 2, 4}) {
            QCOMPARE(recording.of(index).last().name, names[index]);
            const QString output = QDir(export_dir).filePath(names[index]);
            const test::Id3Snapshot tag = test::read_id3(output);
            QCOMPARE(tag.text("TRCK"), QString::number(index + 1));
            // The title comes from the input's name, so both recordings called "Lied" have the
            // title "Lied", also the one whose output had to be named "Lied (2).mp3".
            QCOMPARE(tag.text("TIT2"), QFileInfo(entries[index].full_path).completeBaseName());
        }
        // Each "Lied" output holds its own input: 1.0 and 1.5 seconds.
        QCOMPARE(whole_seconds(QDir(export_dir).filePath("Lied.mp3")), 1);
        // The recording of 1.5 seconds is rounded up to 2, which is enough to tell it from the
        // other one with 1.
        QCOMPARE(whole_seconds(QDir(export_dir).filePath("Lied (2).mp3")), 2);
    }

    void convert_file_entry_on_its_own() {
        const FileEntry entry = wav("Teil 3/Lied.wav");
        const QString export_dir = new_export_dir();
        Recording recording;

        // Index 4 must give track number 5, and without an artist the tag says "Unbekannt". Only
        // running reports are expected: the final report with the result's name belongs to the
        // batch, so each report here carries the stem "Lied".
        const ConversionResult result =
            convert_file_entry(entry, 4, export_dir, {.album = "Ostern"}, true, "ffmpeg", "ffprobe",
                               {}, 0, record_progress(recording, nullptr));

        QCOMPARE(result.index, 4);
        QCOMPARE(result.name, QString("Lied.mp3"));
        QCOMPARE(result.outcome, Outcome::ok);
        const test::Id3Snapshot tag = test::read_id3(QDir(export_dir).filePath("Teil 3/Lied.mp3"));
        QCOMPARE(tag.text("TRCK"), QString("5"));
        QCOMPARE(tag.text("TPE1"), QString("Unbekannt"));
        QVERIFY(!recording.reports.isEmpty());
        for (const Report& report : recording.reports) {
            QCOMPARE(report.index, 4);
            QCOMPARE(report.name, QString("Lied"));
        }

        // A missing file gives a failed result with the index it was called with and the input's
        // own name, suffix included, since there is no output to name.
        const ConversionResult failure =
            convert_file_entry({QDir(inputs_).filePath("fehlt.wav"), ""}, 7, export_dir, {}, false,
                               "ffmpeg", "ffprobe");
        QCOMPARE(failure.index, 7);
        QCOMPARE(failure.name, QString("fehlt.wav"));
        QCOMPARE(failure.outcome, Outcome::failed);
        QCOMPARE(failure.error,
                 QString("Dauer der Datei konnte nicht ermittelt werden: fehlt.wav"));
    }

    // FLAC and Ogg Vorbis results of a batch are tagged like MP3 ones, track and cover
    // included.
    void flac_and_ogg_results_are_tagged_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("flac") << "flac";
        QTest::newRow("ogg") << "ogg";
    }

    void flac_and_ogg_results_are_tagged() {
        QFETCH(QString, format);
        const QList<FileEntry> entries{wav("Eingang.wav"), wav("Predigt.wav")};
        const QString export_dir = new_export_dir();
        Recording recording;
        run_batch_conversion({.entries = entries,
                              .export_dir = export_dir,
                              .meta = {.album = "Ostern", .year = "2026", .cover = cover_},
                              .audio_settings = {.output_format = format}},
                             {}, record_completion(recording));
        QCOMPARE(recording.failed.size(), 0);

        for (int track : {1, 2}) {
            const QString stem = track == 1 ? "Eingang" : "Predigt";
            const QString output = QDir(export_dir).filePath(stem + "." + format);
            const test::VorbisTags tags = test::read_vorbis_tags(output);
            // Compared as a whole list, so a tag that was written twice would fail as well.
            QCOMPARE(tags.comments.value("TITLE"), QStringList{stem});
            QCOMPARE(tags.comments.value("ARTIST"), QStringList{"Unbekannt"});
            QCOMPARE(tags.comments.value("ALBUM"), QStringList{"Ostern"});
            QCOMPARE(tags.comments.value("TRACKNUMBER"), QStringList{QString::number(track)});
            QCOMPARE(tags.comments.value("DATE"), QStringList{"2026"});
            QCOMPARE(tags.pictures.size(), 1);
            // 3 is the picture type for a front cover, in FLAC files as in ID3.
            QCOMPARE(tags.pictures[0].type, 3);
            QCOMPARE(tags.pictures[0].mime_type, QString("image/png"));
            QFile cover(cover_);
            QVERIFY(cover.open(QIODevice::ReadOnly));
            // The picture must be embedded byte for byte as it is on disk, not encoded again.
            QCOMPARE(tags.pictures[0].data, cover.readAll());
        }
    }

    // A cover that cannot be read fails a FLAC or Ogg entry as it fails an MP3 one.
    void unusable_cover_fails_flac_and_ogg_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("flac") << "flac";
        QTest::newRow("ogg") << "ogg";
    }

    void unusable_cover_fails_flac_and_ogg() {
        QFETCH(QString, format);
        const FileEntry entry = wav("Mit Bild.wav");
        const QString export_dir = new_export_dir();
        // Text behind a .png suffix: the content has to be examined to find that it is no picture.
        const QString not_a_picture = make_text_file(dir_.filePath("bild.png"));
        const ConversionResult result =
            convert_file_entry(entry, 0, export_dir, {.cover = not_a_picture}, false, "ffmpeg",
                               "ffprobe", {.output_format = format});
        QCOMPARE(result.outcome, Outcome::failed);
        QVERIFY2(result.error.contains("kein lesbares Bild"), qPrintable(result.error));
        // The failure must leave no output without its tags behind.
        QCOMPARE(files_below(export_dir), QStringList());
    }

    // A batch with a loudness target tells, for the file it could not measure and for that
    // one alone, that its loudness was left as recorded; both files are converted.
    void unmeasured_file_carries_its_note() {
        const FileEntry spoken = wav("Predigt.wav", 3.0);
        const FileEntry silent = entry_below(inputs_, "Stille.wav");
        // Three seconds of digital silence, as long as the spoken file, so the silence and not a
        // shorter length sets the two apart. The folder for it exists because the call of wav
        // above has made it.
        test::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100",
                                  "-t", "3", silent.full_path});
        Recording recording;
        run_batch_conversion({.entries = {spoken, silent},
                              .export_dir = new_export_dir(),
                              .audio_settings = {.loudness_target = "-16"}},
                             {}, record_completion(recording));
        QCOMPARE(recording.failed.size(), 0);
        QCOMPARE(recording.succeeded.size(), 2);
        QCOMPARE(recording.notes.size(), 1);
        // The note names the output, "Stille.mp3", while its index points to the entry in the
        // list.
        QCOMPARE(recording.notes[0].name, QString("Stille.mp3"));
        QCOMPARE(recording.notes[0].index, 1);
        QCOMPARE(recording.notes[0].note,
                 QString("Lautheit nicht angeglichen: Aufnahme ist still oder zu kurz zum Messen"));
    }

    void no_track_number_when_the_run_asks_for_none() {
        const FileEntry entry = wav("Ohne Nummer.wav");
        const QString export_dir = new_export_dir();
        const ConversionResult result = convert_file_entry(
            entry, 2, export_dir, {.auto_track_number = false}, false, "ffmpeg", "ffprobe");
        QCOMPARE(result.outcome, Outcome::ok);
        const test::Id3Snapshot tag = test::read_id3(QDir(export_dir).filePath("Ohne Nummer.mp3"));
        // Asks whether the frame is there at all; with numbering on, index 2 would have produced a
        // 3.
        QVERIFY(!tag.texts.contains("TRCK"));
        QCOMPARE(tag.text("TIT2"), QString("Ohne Nummer"));
    }

    // A stop while long files convert: the running ones are cut off, the queued ones never
    // start, none leaves an output behind, and the completion still comes.
    void stop_cuts_off_running_files_and_starts_no_more() {
        // Two minutes of sound each, so the files are still being converted when the first running
        // report asks for the stop. With two workers the third one is still waiting then.
        const QList<FileEntry> entries{wav("lang1.wav", 120.0), wav("lang2.wav", 120.0),
                                       wav("lang3.wav", 120.0)};
        const QString export_dir = new_export_dir();
        std::stop_source stop;
        Recording recording;
        const ProgressCallback stop_on_first_running_report =
            [&](int, int percent, const QString& name, std::optional<Outcome>) {
                // The stems have no dot but the names of results do, so only a running report
                // triggers the stop. Asking for it more than once does no harm.
                if (percent < 100 && !name.contains('.')) {
                    stop.request_stop();
                }
            };
        run_batch_conversion({.entries = entries,
                              .export_dir = export_dir,
                              .audio_settings = {.output_format = "flac"},
                              .max_workers = 2},
                             record_progress(recording, thread(), stop_on_first_running_report),
                             record_completion(recording), stop.get_token());

        QCOMPARE(recording.completions, 1);
        QVERIFY(recording.succeeded.isEmpty());
        // The file that never started is listed as well, with the same message as the two that
        // were cut off, so every entry of the list is accounted for.
        QCOMPARE(recording.failed.size(), 3);
        for (const FailedFile& failure : recording.failed) {
            QCOMPARE(failure.error, "Konvertierung abgebrochen: " + failure.name);
            // An outcome of its own, apart from failed, so a caller can tell a stop from a real
            // error.
            QCOMPARE(failure.outcome, Outcome::cancelled);
        }
        QCOMPARE(files_below(export_dir), QStringList());
    }

    void stop_keeps_an_existing_output_it_may_not_replace() {
        const FileEntry entry = wav("bleibt.wav", 60.0);
        const QString export_dir = new_export_dir();
        QDir().mkpath(export_dir);
        const QString earlier = make_text_file(QDir(export_dir).filePath("bleibt.flac"));
        const QByteArray before = file_hash(earlier);
        std::stop_source stop;
        // Requested before the call, so the conversion meets the stop from its very beginning and
        // the outcome does not depend on timing.
        stop.request_stop();
        const ConversionResult result = convert_file_entry(
            entry, 0, export_dir, {}, false, "ffmpeg", "ffprobe",
            {.output_format = "flac", .overwrite_existing = false}, 0, {}, stop.get_token());
        // The stop decides the result here, not the existing file that may not be replaced.
        QCOMPARE(result.outcome, Outcome::cancelled);
        QCOMPARE(result.error, QString("Konvertierung abgebrochen: bleibt.wav"));
        QCOMPARE(file_hash(earlier), before);
    }

    // The durations of all entries are read ahead and reported once, before the first file
    // starts: from the header of a plain WAV file, from ffprobe for any other. A file whose
    // duration cannot be read is reported as 0, fails as it always did, and holds up no other.
    void durations_reported_before_the_first_file() {
        const FileEntry plain = wav("Predigt.wav", 3.0);
        const QString compressed = QDir(inputs_).filePath("Kompakt.wav");
        // FLAC data under a .wav name: it has no RIFF header to read the length from, which forces
        // the way through ffprobe.
        test::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=2", "-f",
                                  "flac", compressed});
        const QList<FileEntry> entries{
            plain, {compressed, ""}, {make_text_file(QDir(inputs_).filePath("kaputt.wav")), ""}};
        Recording recording;
        QList<double> durations;
        // Starts at -1, so 0 afterwards proves both that the durations were reported and that no
        // progress had come before them.
        int reports_before = -1;
        bool on_batch_thread = false;
        run_batch_conversion({.entries = entries, .export_dir = new_export_dir(), .max_workers = 2},
                             record_progress(recording, thread()), record_completion(recording), {},
                             [&](const QList<double>& seconds) {
                                 std::scoped_lock lock(recording.mutex);
                                 // Appends instead of assigning: a second report would raise the
                                 // size above three and fail the check below.
                                 durations << seconds;
                                 reports_before = int(recording.reports.size());
                                 on_batch_thread = QThread::currentThread() == thread();
                             });

        QCOMPARE(durations.size(), 3);
        QCOMPARE(reports_before, 0);
        QVERIFY(on_batch_thread);
        // Exact, as the header of a plain WAV file gives the length from its sizes; the value from
        // ffprobe gets a tolerance of 0.05 seconds.
        QCOMPARE(durations[0], 3.0);
        QVERIFY2(qAbs(durations[1] - 2.0) < 0.05, qPrintable(QString::number(durations[1])));
        QCOMPARE(durations[2], 0.0);
        // Two workers may finish in either order, so the names are sorted before they are
        // compared.
        recording.succeeded.sort();
        QCOMPARE(recording.succeeded, (QStringList{"Kompakt.mp3", "Predigt.mp3"}));
        QCOMPARE(recording.failed.size(), 1);
        QCOMPARE(recording.failed[0].error,
                 QString("Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt."));
    }

    // A caller that waits for the completion must get it even when there is nothing to convert,
    // exactly once and with empty lists.
    void empty_list_still_completes() {
        Recording recording;
        run_batch_conversion({.export_dir = new_export_dir()}, record_progress(recording, thread()),
                             record_completion(recording));
        QCOMPARE(recording.completions, 1);
        QVERIFY(recording.succeeded.isEmpty());
        QVERIFY(recording.failed.isEmpty());
        QVERIFY(recording.reports.isEmpty());
    }

    void missing_ffmpeg_leaves_before_any_callback() {
        // The recording is made while the search path is still intact; only the batch itself is to
        // run without FFmpeg.
        const QList<FileEntry> entries{wav("eins.wav")};
        Recording recording;
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        // The environment belongs to the whole process. An empty folder as the only place to
        // search makes sure that no installed FFmpeg is found.
        qputenv("PATH", empty.path().toLocal8Bit());
        QString message;
        try {
            run_batch_conversion({.entries = entries, .export_dir = new_export_dir()},
                                 record_progress(recording, thread()),
                                 record_completion(recording));
        } catch (const Error& error) {
            message = error.text();
        }
        // Set back before the first check, because a failing check leaves the function and the
        // later tests need FFmpeg again.
        qputenv("PATH", saved_path);
        // If nothing was thrown, the message is still empty and this fails too.
        QVERIFY2(message.startsWith("FFmpeg wurde nicht gefunden."), qPrintable(message));
        // When the batch throws, no completion follows, so a caller has to treat the exception as
        // the end of the run.
        QCOMPARE(recording.completions, 0);
        QVERIFY(recording.reports.isEmpty());
    }
};

// Runs on a core application without a display; the picture work here needs only QImage, which
// does without one.
QTEST_GUILESS_MAIN(TestBatch)
#include "test_batch.moc"
