/*
 * Checks which recordings a folder walk finds, what it reports as a problem or counts as the
 * system's, and how found entries are sorted. The walking tests build a small tree in a temporary
 * folder, call find_wav_files once and compare parts of its answer: files, problems and the count
 * of skipped system files. Small helpers turn the absolute paths into text relative to that
 * folder, because its path differs from run to run. What a machine cannot provide, such as
 * symbolic links, leads to a skip and not to a failure. One case goes on to a real conversion, to
 * show that a listed name can also be opened by ffmpeg.
 */
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/run/file_scan.h"

#include "system/test_system.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace wavrel;
using converter::FileEntry;

namespace {

// Creates missing parent folders first, so a test can name a deep path such as "Teil1/Tief/y.wav"
// in one call. By default a failed QVERIFY or QCOMPARE returns from this helper alone: the failure
// is recorded, but the calling test runs on.
void touch(const QString& path, const QByteArray& content = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // For empty content both sides are 0; a failed write gives -1 and is caught here.
    QCOMPARE(file.write(content), content.size());
}

// The first bytes of a WAV recording: enough for the header check of a folder walk.
const QByteArray WAVE_HEADER("RIFF\x24\0\0\0WAVEfmt ", 16);

// What macOS writes beside a file it copies to a card: the AppleDouble magic 00 05 16 07,
// the version, and zeros up to 4 KB.
QByteArray apple_double() {
    // The length 8 is needed because the literal begins with a zero byte: without it the
    // constructor would stop there and give an empty array.
    QByteArray bytes("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    // The fill character matters: a plain resize would leave the 4088 added bytes uninitialised.
    bytes.resize(4096, '\0');
    return bytes;
}

QStringList names_of(const QList<FileEntry>& entries, const QString& root) {
    QStringList names;
    for (const FileEntry& entry : entries) {
        names << QDir(root).relativeFilePath(QDir::fromNativeSeparators(entry.full_path)) + "|" +
                     entry.rel_dir;
    }
    return names;
}

// Gives "relative path: reason" for each problem, in the order of the scan.
QStringList problems_of(const file_scan::FolderScan& scan, const QString& root) {
    QStringList problems;
    for (const converter::FailedFile& problem : scan.problems) {
        problems << QDir(root).relativeFilePath(QDir::fromNativeSeparators(problem.name)) + ": " +
                        problem.error;
    }
    return problems;
}

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data is no test itself but fills the
// table for the slot of the same name without that ending, which then runs once per row.
class TestFileScan : public QObject {
    Q_OBJECT

    // The encoder check keeps its answer in the configuration folder of this home.
    test::TemporaryHome home_;

private slots:
    // The ending counts in any case, and a bare ".wav" counts too, while "wav" without the dot
    // does not. The files are empty, so an ordinary name is listed without a look at its content.
    void finds_wav_names_only() {
        QTemporaryDir dir;
        for (const char* name : {"a.wav", "b.WAV", "c.Wav", "x.wave", "x.wav.bak", "wav", ".wav"}) {
            touch(dir.filePath(name));
        }
        // A copy that is not const, because sort_entries sorts the list in place.
        QList<FileEntry> found = file_scan::find_wav_files(dir.path()).files;
        // The walk promises no order among the files of one folder that this test could rely on,
        // so the list is sorted before it is compared.
        file_scan::sort_entries(found);
        QCOMPARE(names_of(found, dir.path()), (QStringList{".wav|", "a.wav|", "b.WAV|", "c.Wav|"}));
    }

    // Hidden folders are walked like others. The order between sibling folders is left open: the
    // checks fix only that the root's file comes first and that Teil1 comes before its own
    // sub-folder.
    void own_files_before_sub_folders() {
        QTemporaryDir dir;
        touch(dir.filePath("Teil1/z.wav"));
        touch(dir.filePath("Teil1/Tief/y.wav"));
        touch(dir.filePath("m.wav"));
        touch(dir.filePath(".versteckt/h.wav"));
        const QList<FileEntry> found = file_scan::find_wav_files(dir.path()).files;
        const QStringList names = names_of(found, dir.path());
        QCOMPARE(names.size(), 4);
        QCOMPARE(names.first(), QString("m.wav|"));
        QVERIFY(names.contains(".versteckt/h.wav|.versteckt"));
        // A folder's own files come before the files of its sub-folders.
        QVERIFY(names.indexOf("Teil1/z.wav|Teil1") <
                names.indexOf("Teil1/Tief/y.wav|" + QDir::toNativeSeparators("Teil1/Tief")));
    }

    // Two links would each spoil the result if followed: "link" would bring in fremd.wav from
    // outside, and "loop" leads back to the root, so eigen.wav would turn up again and the walk
    // could go round in circles.
    void links_to_folders_not_followed() {
        if (const QString reason = test::system::symbolic_links_missing_reason();
            !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QTemporaryDir dir;
        QTemporaryDir outside;
        touch(outside.filePath("fremd.wav"));
        touch(dir.filePath("eigen.wav"));
        QVERIFY(test::system::make_symbolic_link(outside.path(), dir.filePath("link")));
        QVERIFY(test::system::make_symbolic_link(dir.path(), dir.filePath("loop")));
        const QList<FileEntry> found = file_scan::find_wav_files(dir.path()).files;
        QCOMPARE(names_of(found, dir.path()), QStringList{"eigen.wav|"});
    }

    // A folder that cannot be opened costs only its own files: the walk goes on, lists b.wav and
    // names the folder among the problems.
    void unreadable_folder_skipped() {
        if (const QString reason = test::system::read_protection_missing_reason();
            !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QTemporaryDir dir;
        touch(dir.filePath("gesperrt/a.wav"));
        touch(dir.filePath("b.wav"));
        QFile::setPermissions(dir.filePath("gesperrt"), QFileDevice::Permissions());
        const file_scan::FolderScan scan = file_scan::find_wav_files(dir.path());
        // Restored before the comparisons, because a failed QCOMPARE leaves the test at once and
        // the temporary folder could then not be emptied.
        QFile::setPermissions(dir.filePath("gesperrt"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        QCOMPARE(names_of(scan.files, dir.path()), QStringList{"b.wav|"});
        QCOMPARE(problems_of(scan, dir.path()),
                 QStringList{"gesperrt: Ordner nicht lesbar (keine Berechtigung)"});
    }

    // Names in Latin-1 or CP850 (from an old zip) on a UTF-8 system, and paths beyond the
    // system's limit, cannot be handed to ffmpeg: each is told, none is dropped in silence.
    // A name the system can hand on is listed and converts.
    void names_the_system_cannot_hand_on_data() {
        // Held as bytes, because a QString cannot carry a name that is not valid UTF-8 without
        // changing it.
        QTest::addColumn<QByteArray>("raw_path");
        QTest::addColumn<QString>("problem"); // empty: listed and converted
        QTest::addColumn<QString>("missing"); // why this system cannot make the path

        // The %1 takes the object of the sentence, "die Datei" or "den Ordner", so files and
        // folders share one wording.
        const QString unreadable = QString("Der Name ist keine gültige Zeichenfolge für dieses "
                                           "System und kann nicht gelesen werden. Bitte %1 "
                                           "umbenennen.");
        // In the expected message this character stands for the byte that could not be decoded.
        const QString replaced = QString(QChar::ReplacementCharacter);
        // The literal is split because a hex escape takes in all hex digits that follow:
        // "\xa9digt" would read the d as part of the escape. The same holds for the two rows after
        // it.
        QTest::newRow("UTF-8 name") << QByteArray("Pr\xc3\xa9"
                                                  "digt.wav")
                                    << QString() << QString();
        // Empty where such names can be made; otherwise the text becomes the reason for skipping
        // the three rows that use it.
        const QString undecodable = test::system::undecodable_names_missing_reason();
        QTest::newRow("Latin-1 name")
            << QByteArray("Pr\xe9"
                          "digt.wav")
            << "Pr" + replaced + "digt.wav: " + unreadable.arg("die Datei") << undecodable;
        QTest::newRow("CP850 name")
            << QByteArray("Pr\x82"
                          "digt.wav")
            << "Pr" + replaced + "digt.wav: " + unreadable.arg("die Datei") << undecodable;
        QTest::newRow("Latin-1 folder")
            << QByteArray("Tr\xe4"
                          "ume/a.wav")
            << "Tr" + replaced + "ume: " + unreadable.arg("den Ordner") << undecodable;
        // Twenty parts of 250 characters and a slash make 5020 bytes, and 5028 with "tief.wav".
        // Each part stays below the usual limit of 255 for one name, while the whole exceeds the
        // 4096 that Linux allows for a path.
        QByteArray deep;
        for (int depth = 0; depth < 20; ++depth) {
            deep += QByteArray(250, 'o') + '/';
        }
        QTest::newRow("path longer than the system allows")
            << deep + "tief.wav"
            << "Ordner nicht lesbar (der Pfad ist länger, als das System erlaubt)"
            << test::system::over_long_paths_missing_reason();
    }

    // Puts the bytes of a real recording under the raw name, so that a listed file can also be
    // converted. Rows with a problem expect no file and exactly one message.
    void names_the_system_cannot_hand_on() {
        QFETCH(QByteArray, raw_path);
        QFETCH(QString, problem);
        QFETCH(QString, missing);
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        QTemporaryDir dir;
        // Declared after dir and therefore destroyed before it, while the folder still belongs to
        // the test.
        const test::RemovedWithRm remover{dir.path()};
        const QString wav = dir.filePath("quelle.wav");
        test::make_wav(wav, 0.2);
        QFile source(wav);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(test::make_raw_file(dir.path(), raw_path, source.readAll()));
        // The source must be gone before the walk, or quelle.wav would be listed as well and
        // neither expected file count would hold. QFile closes the file before removing it.
        QVERIFY(source.remove());

        const file_scan::FolderScan scan = file_scan::find_wav_files(dir.path());
        if (problem.isEmpty()) {
            QCOMPARE(scan.problems.size(), 0);
            QCOMPARE(scan.files.size(), 1);
            const converter::ToolPaths tools = converter::_ensure_ffmpeg();
            const QString output = dir.filePath("ergebnis.mp3");
            // Uses the path exactly as the walk returned it, which is what the row is meant to
            // prove.
            converter::convert_single_file(scan.files[0].full_path, output, tools.ffmpeg,
                                           tools.ffprobe);
            QCOMPARE(test::probe_stream(output, "codec_name"), QString("mp3"));
        } else {
            QCOMPARE(scan.files.size(), 0);
            const QStringList problems = problems_of(scan, dir.path());
            // Has to come before problems[0] is read: with an empty list the test ends here.
            QCOMPARE(problems.size(), 1);
            // The deep path is told at the first folder the system cannot reach.
            QVERIFY2(problems[0] == problem || problems[0].endsWith(": " + problem),
                     qPrintable(problems[0]));
        }
    }

    // A card that went through a Mac and a Linux desktop: the companions and the trash hold
    // names of recordings, but only the recordings are listed, and the rest is counted.
    void card_leftovers_skipped() {
        QTemporaryDir dir;
        touch(dir.filePath("ZOOM0001.WAV"), WAVE_HEADER);
        touch(dir.filePath("._ZOOM0001.WAV"), apple_double());
        touch(dir.filePath(".Trashes/501/old.wav"), WAVE_HEADER);
        touch(dir.filePath(".Trash-1000/files/old.wav"), WAVE_HEADER);
        touch(dir.filePath("Tag2/ZOOM0002.WAV"), WAVE_HEADER);
        touch(dir.filePath("Tag2/._ZOOM0002.WAV"), apple_double());
        const file_scan::FolderScan scan = file_scan::find_wav_files(dir.path());
        QStringList names = names_of(scan.files, dir.path());
        // Sorted by plain text, so "Tag2/..." comes before "ZOOM0001.WAV" whatever order the walk
        // used.
        names.sort();
        QCOMPARE(names, (QStringList{"Tag2/ZOOM0002.WAV|Tag2", "ZOOM0001.WAV|"}));
        // The two "._" companions and one for each of the two trash folders.
        QCOMPARE(scan.skipped_system_files, 4);
        QCOMPARE(scan.problems.size(), 0);
    }

    // Which entries a walk leaves out as the system's: the folders by name, whatever they
    // hold; a "._" file unless its bytes are a recording.
    void system_entries_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("AppleDouble") << "._a.wav" << apple_double() << true;
        QTest::newRow("dot-underscore, not a WAVE header") << "._a.wav" << QByteArray("x") << true;
        QTest::newRow("dot-underscore, empty") << "._a.wav" << QByteArray() << true;
        // The prefix alone is not enough to leave a file out, or a real recording with such a name
        // would be lost.
        QTest::newRow("dot-underscore, a recording") << "._a.wav" << WAVE_HEADER << false;
        // The reverse case: content is no reason to leave out a file whose name lacks the prefix.
        QTest::newRow("AppleDouble magic without the prefix") << "a.wav" << apple_double() << false;
        // The folder rows hold a valid header, so it is the folder's name that decides and not the
        // content.
        QTest::newRow("macOS trash") << ".Trashes/501/a.wav" << WAVE_HEADER << true;
        QTest::newRow("Linux trash") << ".Trash-1000/files/a.wav" << WAVE_HEADER << true;
        QTest::newRow("Windows recycle bin")
            << "$RECYCLE.BIN/S-1-5-21/$R1.wav" << WAVE_HEADER << true;
        QTest::newRow("recycle bin, other case") << "$Recycle.Bin/a.wav" << WAVE_HEADER << true;
        QTest::newRow("restore points") << "System Volume Information/a.wav" << WAVE_HEADER << true;
        QTest::newRow("fseventsd") << ".fseventsd/a.wav" << WAVE_HEADER << true;
        QTest::newRow("Spotlight") << ".Spotlight-V100/Store-V2/a.wav" << WAVE_HEADER << true;
        // Near misses: the leading dot belongs to the name, and ".Trash" needs the part after it,
        // as in ".Trash-1000".
        QTest::newRow("a folder named like the trash") << "Trashes/a.wav" << WAVE_HEADER << false;
        QTest::newRow(".Trash without a user") << ".Trash/a.wav" << WAVE_HEADER << false;
    }

    // Each row makes a single file, so it must appear either in the list or in the count, never in
    // both or neither.
    void system_entries() {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(bool, skipped);
        QTemporaryDir dir;
        touch(dir.filePath(path), content);
        const file_scan::FolderScan scan = file_scan::find_wav_files(dir.path());
        QCOMPARE(scan.files.size(), skipped ? 0 : 1);
        QCOMPARE(scan.skipped_system_files, skipped ? 1 : 0);
        QCOMPARE(scan.problems.size(), 0);
    }

    // Windows keeps its restore points unreadable: skipped, not told as a folder that
    // cannot be read.
    void unreadable_system_folder_is_no_problem() {
        if (const QString reason = test::system::read_protection_missing_reason();
            !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QTemporaryDir dir;
        touch(dir.filePath("System Volume Information/a.wav"), WAVE_HEADER);
        touch(dir.filePath("b.wav"), WAVE_HEADER);
        const QString locked = dir.filePath("System Volume Information");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const file_scan::FolderScan scan = file_scan::find_wav_files(dir.path());
        // Access comes back before the checks, so the temporary folder can be removed even if one
        // of them fails.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QCOMPARE(names_of(scan.files, dir.path()), QStringList{"b.wav|"});
        QCOMPARE(scan.problems.size(), 0);
        // Counted although nothing inside can be read, so the count of 1 stands for the folder
        // itself.
        QCOMPARE(scan.skipped_system_files, 1);
    }

    void sort_entries_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("sorted");
        // Compared character by character: "1" sorts before "2", so 10 comes before 2.
        QTest::newRow("digits are not numbers")
            << QStringList{"/r/Aufnahme 2.wav", "/r/Aufnahme 10.wav"}
            << QStringList{"/r/Aufnahme 10.wav", "/r/Aufnahme 2.wav"};
        QTest::newRow("case ignored")
            << QStringList{"/r/B.WAV", "/r/a.wav"} << QStringList{"/r/a.wav", "/r/B.WAV"};
        // Both files are called Predigt.wav, so they keep their input order, Teil2 before Teil1;
        // sorting by the folder would swap them.
        QTest::newRow("stable for equal names")
            << QStringList{"/r/Teil2/Predigt.wav", "/r/Teil1/Predigt.wav", "/r/A.wav"}
            << QStringList{"/r/A.wav", "/r/Teil2/Predigt.wav", "/r/Teil1/Predigt.wav"};
        QTest::newRow("name, not folder, decides")
            << QStringList{"/a/z.wav", "/z/a.wav"} << QStringList{"/z/a.wav", "/a/z.wav"};
        // U+1F3B5 lies above U+FFFD as a code point, below it as UTF-16 surrogates.
        QTest::newRow("code points beyond the BMP")
            << QStringList{QString::fromUtf8("/r/\xF0\x9F\x8E\xB5.wav"),
                           QString::fromUtf8("/r/\xEF\xBF\xBD.wav")}
            << QStringList{QString::fromUtf8("/r/\xEF\xBF\xBD.wav"),
                           QString::fromUtf8("/r/\xF0\x9F\x8E\xB5.wav")};
    }

    // Works on paths alone; none of them is created on disk. The order goes by code point, which a
    // plain QString comparison would not give: it sees U+1F3B5 as the units D83C DFB5 and would
    // place it before FFFD.
    void sort_entries() {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, sorted);
        QList<FileEntry> entries = file_scan::entries_for_files(paths);
        file_scan::sort_entries(entries);
        QStringList result;
        for (const FileEntry& entry : entries) {
            result << entry.full_path;
            // Files given one by one have no common root, so there is no sub-folder to keep.
            QVERIFY(entry.rel_dir.isEmpty());
        }
        QCOMPARE(result, sorted);
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFileScan)
#include "test_file_scan.moc"
